#pragma once

#include "settings/settingskeys.h"
#include "settings/valueshape.h"

#include <optional>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// One key's control in "Configurações", made from how the key is read and what it names: a
// combo box for a choice, a spin box for a number within its limits, a check box for yes or no,
// a line with a chooser for a file, a folder or a program, a line for the rest (with a list of
// values to pick from when some are offered); what it means below it, and what is wrong with the
// value beside that.
class SettingsField : public QWidget
{
    Q_OBJECT
public:
    // `inFile`: the key's value as the file holds it; nothing when the file does not have it.
    // `offered`: values listed to pick from, any other still typed by hand (an editable combo box).
    SettingsField(const SettingsKey &key, std::optional<QString> inFile,
                  std::optional<QStringList> offered = std::nullopt, QWidget *parent = nullptr);

    const SettingsKey &key() const { return m_key; }
    // The value as the file would hold it (empty: the key left out, so that its default holds);
    // what the file holds until the control is changed.
    QString value() const;
    bool changed() const { return value() != m_original; }
    // The control itself, the one its label names.
    QWidget *control() const { return m_control; }
    // Where the value is typed: the line, the spin box's, the editable combo box's; none for a
    // check box or a combo box of a choice.
    QLineEdit *line() const { return m_line; }
    // The last of its widgets that takes the focus: its chooser, else the control.
    QWidget *focusEnd() const { return m_chooser ? m_chooser : m_control; }

    // What the settings reader says of the value; none: it is good.
    void showProblems(const QStringList &problems);
    bool hasProblems() const { return !m_problems.isEmpty(); }
    const QStringList &problems() const { return m_problems; }

signals:
    void edited();

private:
    QWidget *makeControl(const ValueShape &shape, const std::optional<QStringList> &offered);
    QLineEdit *makeLine(const std::optional<QStringList> &offered);
    QWidget *withChooser(QWidget *control);
    void choose();
    // What is worth knowing of the file or folder named, though the value reads well: that it
    // is not there, or that others may read a secret.
    QString fileNote() const;
    // That a value typed by hand is not among those offered, nor a path that is there.
    QString offerNote() const;
    // The control's own reading of its value, before the file's value is put back.
    QString shown() const;

    SettingsKey m_key;
    ValueShape m_shape;
    QString m_original;
    QString m_initiallyShown;
    std::optional<QStringList> m_offered;
    QWidget *m_control = nullptr;
    QLineEdit *m_line = nullptr;
    QSpinBox *m_spin = nullptr;
    QComboBox *m_combo = nullptr;
    QCheckBox *m_check = nullptr;
    QWidget *m_chooser = nullptr;
    QLabel *m_problem;
    QStringList m_problems;
};
