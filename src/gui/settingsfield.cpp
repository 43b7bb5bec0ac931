/*
 * Turns one settings key into a check box, a combo box, a spin box or a line, and reads its value
 * back as text for the file. The constructor fills the control from the file's value or the
 * default, then records in m_initiallyShown how the control spells it. While shown() still gives
 * that spelling, value() returns m_original untouched, so opening the window changes nothing. An
 * edit emits edited(); SettingsWindow answers with showProblems(), which adds notes on files and
 * offered values.
 */
#include "settingsfield.h"

#include "linewords.h"
#include "settings/keyvalues.h"

#include <algorithm>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLabel *noteLabel(const QString &text, QPalette::ColorRole role, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Defaults, paths and typed values go into these labels and must not be read as markup.
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(role));
    label->setPalette(palette);
    return label;
}

} // namespace

SettingsField::SettingsField(const SettingsKey &key, std::optional<QString> inFile,
                             std::optional<QStringList> offered, QWidget *parent)
    : QWidget(parent), m_key(key), m_shape(valueShape(key)), m_original(inFile.value_or(QString())),
      m_offered(std::move(offered)), m_problem(noteLabel(QString(), QPalette::Text, this))
{
    // makeControl() sets m_control, which the next lines use, and returns the widget to lay out:
    // the control itself or the row holding it and its chooser.
    QWidget *shown = makeControl(m_shape, m_offered);
    m_control->setObjectName(key.path());
    m_control->setAccessibleName(keyLabel(key));
    // Read once the control is filled, as value() compares against it later. `this->` is needed
    // because the local `shown` hides the method.
    m_initiallyShown = this->shown();
    QPalette alarming = m_problem->palette();
    alarming.setColor(QPalette::WindowText, QColor(0xb0, 0x00, 0x20));
    m_problem->setPalette(alarming);
    m_problem->hide();
    m_problem->setObjectName(QStringLiteral("problem"));

    const QString where = QStringLiteral("[%1] %2").arg(key.group, key.key);
    const QString fallback = key.defaultValue.isEmpty()
                                 ? QString()
                                 : QStringLiteral(", padrão %1").arg(key.defaultValue);
    auto *meaning = noteLabel(QStringLiteral("%1 (%2%3)").arg(key.meaning, where, fallback),
                              QPalette::PlaceholderText, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(shown);
    layout->addWidget(meaning);
    layout->addWidget(m_problem);
}

QWidget *SettingsField::makeControl(const ValueShape &shape,
                                    const std::optional<QStringList> &offered)
{
    // A check box, combo box or spin box shows the default when the file gives nothing, but
    // m_original stays empty and the key stays left out.
    const QString start = m_original.isEmpty() ? m_key.defaultValue : m_original;
    switch (shape.kind) {
    case ValueShape::Kind::YesNo:
        m_check = new QCheckBox(QStringLiteral("Sim"), this);
        // " TRUE " ticks the box and "1" does not; either spelling stays in value() until the box
        // is changed.
        m_check->setChecked(start.trimmed().compare(QStringLiteral("true"), Qt::CaseInsensitive) ==
                            0);
        connect(m_check, &QCheckBox::toggled, this, &SettingsField::edited);
        m_control = m_check;
        return m_check;
    case ValueShape::Kind::Choice: {
        m_combo = new QComboBox(this);
        if (m_key.defaultValue.isEmpty())
            m_combo->addItem(QStringLiteral("(sem valor)"), QString());
        for (const QString &spelling : shape.spellings)
            m_combo->addItem(settingWord(m_key.group, m_key.key, spelling), spelling);
        // The fixed-string match ignores case, so a file's "ABC" finds the spelling "abc". The
        // data is searched, not the words on screen.
        int at = m_combo->findData(start.trimmed(), Qt::UserRole, Qt::MatchFixedString);
        if (at < 0) {
            // What the file holds, bad as it is, so that the window shows the file as it is.
            m_combo->addItem(start, start);
            at = m_combo->count() - 1;
        }
        m_combo->setCurrentIndex(at);
        connect(m_combo, &QComboBox::currentIndexChanged, this, &SettingsField::edited);
        m_control = m_combo;
        return m_combo;
    }
    case ValueShape::Kind::Number: {
        m_spin = new QSpinBox(this);
        const bool noDefault = m_key.defaultValue.isEmpty();
        // With no default, one step below the minimum stands for no value: limits 1 to 10 give a
        // range of 0 to 10, with 0 displayed as "(sem valor)".
        m_spin->setRange(noDefault ? shape.minimum - 1 : shape.minimum, shape.maximum);
        if (noDefault)
            m_spin->setSpecialValueText(QStringLiteral("(sem valor)"));
        bool ok = false;
        // Text that is no number, or a number outside the limits, can't be shown here. With limits
        // 1 to 10 and default 5, a file's 99 shows 5, yet value() returns 99 until the text
        // changes.
        const int number = start.trimmed().toInt(&ok);
        const bool fits = ok && number >= shape.minimum && number <= shape.maximum;
        m_spin->setValue(fits        ? number
                         : noDefault ? m_spin->minimum()
                                     : m_key.defaultValue.toInt());
        m_line = m_spin->findChild<QLineEdit *>();
        connect(m_line, &QLineEdit::textChanged, this, &SettingsField::edited);
        m_control = m_spin;
        return m_spin;
    }
    default:
        break;
    }
    m_line = makeLine(offered);
    m_line->setPlaceholderText(m_key.defaultValue.isEmpty()
                                   ? QStringLiteral("(sem valor)")
                                   : QStringLiteral("padrão: %1").arg(m_key.defaultValue));
    connect(m_line, &QLineEdit::textChanged, this, &SettingsField::edited);
    if (m_key.kind == ValueKind::AsRead)
        return m_control;
    return withChooser(m_control);
}

// Sets m_control to the outer widget and returns the line inside it, so the caller treats both
// forms alike. An offered but empty list still makes a combo box.
QLineEdit *SettingsField::makeLine(const std::optional<QStringList> &offered)
{
    if (!offered) {
        auto *line = new QLineEdit(m_original, this);
        m_control = line;
        return line;
    }
    auto *combo = new QComboBox(this);
    combo->setEditable(true);
    // What is typed is the value, spelt as typed: a name the list does not have is not added to
    // it, nor changed into one it has.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setDuplicatesEnabled(false);
    combo->addItems(*offered);
    // The completer an editable combo box starts with completes inline and ignores case; a popup
    // that respects case leaves the typed text alone.
    combo->completer()->setCaseSensitivity(Qt::CaseSensitive);
    combo->completer()->setCompletionMode(QCompleter::PopupCompletion);
    // Adding items to an empty combo box makes the first one current; that choice is dropped
    // before the file's text goes in.
    combo->setCurrentIndex(-1);
    combo->setEditText(m_original);
    m_control = combo;
    return combo->lineEdit();
}

QWidget *SettingsField::withChooser(QWidget *control)
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(control, 1);
    auto *button = new QToolButton(row);
    m_chooser = button;
    button->setText(QStringLiteral("…"));
    const QString what = m_key.kind == ValueKind::Folder ? QStringLiteral("Escolher a pasta")
                                                         : QStringLiteral("Escolher o arquivo");
    button->setToolTip(what);
    button->setAccessibleName(what);
    button->setObjectName(m_key.path() + QStringLiteral("/chooser"));
    layout->addWidget(button);
    connect(button, &QToolButton::clicked, this, &SettingsField::choose);
    return row;
}

// A cancelled dialog returns an empty path and the line keeps its text. A new path goes in through
// setText(), whose textChanged leads to edited().
void SettingsField::choose()
{
    const QString title = keyLabel(m_key);
    const QString current = m_line->text().trimmed();
    const QString chosen =
        m_key.kind == ValueKind::Folder
            ? QFileDialog::getExistingDirectory(this, title, current,
                                                QFileDialog::DontUseNativeDialog)
            : QFileDialog::getOpenFileName(this, title, current, QString(), nullptr,
                                           QFileDialog::DontUseNativeDialog);
    if (!chosen.isEmpty())
        m_line->setText(chosen);
}

// The order of the tests matters: a spin box also sets m_line, so it is tested before the line is
// read. An editable combo box is not in m_combo, so its text comes from m_line.
QString SettingsField::shown() const
{
    if (m_check)
        return m_check->isChecked() ? QStringLiteral("true") : QStringLiteral("false");
    if (m_combo)
        return m_combo->currentData().toString();
    // A spin box with a default has an empty special text, so clearing its line also gives no
    // value.
    if (m_spin)
        return m_spin->text() == m_spin->specialValueText() ? QString()
                                                            : m_spin->cleanText().trimmed();
    // A separator may be a blank, a prompt may end in one.
    const ValueShape::Kind kind = m_shape.kind;
    const bool blanksCount = kind == ValueShape::Kind::Character || kind == ValueShape::Kind::Text;
    return blanksCount ? m_line->text() : m_line->text().trimmed();
}

// With limits 1 to 10, a file's "007" shows 7 and comes back as "007". Typing 8 gives "8", and
// returning to 7 gives "007" again, so the field counts as unchanged.
QString SettingsField::value() const
{
    const QString now = shown();
    return now == m_initiallyShown ? m_original : now;
}

QString SettingsField::fileNote() const
{
    const QString path = value().trimmed();
    if (m_key.kind == ValueKind::AsRead || path.isEmpty())
        return {};
    const QFileInfo info(path);
    switch (m_key.kind) {
    case ValueKind::Folder:
        if (!info.exists())
            return QStringLiteral("A pasta %1 não existe.").arg(path);
        return info.isDir() ? QString() : QStringLiteral("%1 não é uma pasta.").arg(path);
    case ValueKind::Program:
        if (!info.exists())
            return QStringLiteral("O programa %1 não existe.").arg(path);
        // A folder can carry the execute bit too, so being executable is not enough.
        return info.isExecutable() && !info.isDir()
                   ? QString()
                   : QStringLiteral("%1 não é um programa que se possa rodar.").arg(path);
    case ValueKind::PasswordFile: {
        if (!info.exists())
            return QStringLiteral("O arquivo %1 não existe.").arg(path);
        // The owner's bits are left out: mode 600 passes, while 640 has ReadGroup set and gets the
        // note.
        const QFile::Permissions others =
            QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
        return info.permissions() & others
                   ? QStringLiteral("Outros usuários podem ler %1: ele será recusado até que só o "
                                    "dono possa lê-lo (chmod 600 %1).")
                         .arg(path)
                   : QString();
    }
    case ValueKind::File:
        return info.exists() ? QString()
                             : QStringLiteral("O arquivo %1 ainda não existe.").arg(path);
    case ValueKind::AsRead:
        break;
    }
    return {};
}

QString SettingsField::offerNote() const
{
    const QString typed = value().trimmed();
    if (!m_offered || typed.isEmpty() || m_offered->contains(typed))
        return {};
    // A path names what the list does not: a layout file, a device by its path.
    if (typed.contains(u'/'))
        return QFileInfo::exists(typed) ? QString()
                                        : QStringLiteral("%1 não existe agora.").arg(typed);
    return QStringLiteral("%1 não está na lista do que há nesta máquina agora.").arg(typed);
}

void SettingsField::showProblems(const QStringList &problems)
{
    m_problems = problems;
    // A line break would end the key's line and start another in the file.
    const QString now = value();
    if (std::any_of(now.begin(), now.end(), [](QChar c) { return c < u' '; }))
        m_problems.prepend(QStringLiteral("Um valor não pode ter quebra de linha nem outro "
                                          "caractere de controle."));
    // The notes go into this copy, not into m_problems, so hasProblems() ignores them and they do
    // not hold back a save.
    QStringList said = m_problems;
    if (const QString note = fileNote(); !note.isEmpty())
        said << QStringLiteral("Atenção: ") + note;
    if (const QString note = offerNote(); !note.isEmpty())
        said << QStringLiteral("Atenção: ") + note;
    m_problem->setText(said.join(u'\n'));
    m_problem->setVisible(!said.isEmpty());
}
