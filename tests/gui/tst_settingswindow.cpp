/*
 * Drives SettingsWindow through its widgets with Qt Test and judges it by what the controls show,
 * what the message boxes say and what the configuration file holds afterwards. A test gets its own
 * temporary folder, opens a window on a path inside it, with or without a file there, and changes
 * values through settingsField() or field(). Tests that write go through save(), which presses the
 * button, closes the box and hands back its text, and then read the file again with readAll(). The
 * layout and mail tests also point environment variables at the temporary folder before the window
 * is built. Modal boxes stop the code that opens them, so their answer is arranged before the
 * click or the wait that brings them up.
 */
#include "filefixture.h"
#include "focusorder.h"
#include "mailserver.h"
#include "modalanswer.h"
#include "record/layoutfile.h"
#include "settingsfield.h"
#include "settingswindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSerialPortInfo>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

// "Configurações": a control of each key's kind, values checked as they are typed by the
// settings reader, and a file written only with good values, keeping what the window does not
// show.
class TestSettingsWindow : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each
    // row of that table, so the two names must change together.
    void controlOfEachKind_data();
    void controlOfEachKind();
    void offersInstalledLayoutsAndPresentPorts();
    void checksAsTyped_data();
    void checksAsTyped();
    void notesWhenEachTabTakesEffect();
    void writesWhatChangedKeepsTheRest();
    void badChangeWritesNothing();
    void linkValuesTogether_data();
    void linkValuesTogether();
    void testsMailWithTheWindowsValues();
    void tabGoesThroughTheFieldsThenTheButtons();
};

namespace {

// A file that can't be opened gives a null string, which compares equal to the text of an empty
// file.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Presses "Gravar" and returns what the box that follows says.
QString save(SettingsWindow &window)
{
    // Filled from inside the click below, by reference. It stays empty when no box appears or when
    // the modal window is not a message box.
    QString said;
    // Must come before the click and be kept in a variable: the click comes back only once the box
    // is closed, so nothing after it could answer the box.
    const auto answer = whenModalShows([&](QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            said = box->text();
        modal->close();
    });
    window.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save)->click();
    return said;
}

// Found by object name inside the field, so fields don't get each other's label. The callers use
// the result without a null check, so the name must stay "problem".
QLabel *problemLabel(SettingsField *field)
{
    return field->findChild<QLabel *>(QStringLiteral("problem"));
}

} // namespace

void TestSettingsWindow::controlOfEachKind_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("control");
    // For a spin box this reads "lowest..highest text", as in "0..20 0"; for a combo box it is the
    // stored spellings joined with commas. The other controls leave it empty, and it is not
    // compared for them.
    QTest::addColumn<QString>("detail"); // a spin box's limits, a combo box's items
    QTest::addColumn<bool>("chooser");
    QTest::addColumn<QString>("shown"); // a combo box's items as a person reads them
    QTest::newRow("number within its limits") << "Privacy/maskDigits"
                                              << "QSpinBox"
                                              << "0..20 0" << false << QString();
    // With no default, the box has one extra step below the real range to stand for "no value".
    // The expected lower limit is still 1, the lowest real port.
    QTest::newRow("number without a default") << "Mev/port"
                                              << "QSpinBox"
                                              << "1..65535 (sem valor)" << false << QString();
    QTest::newRow("choice, in Portuguese")
        << "ComPort/parity"
        << "QComboBox"
        << "none,odd,even,mark,space" << false
        << "Nenhuma,Ímpar,Par,Marca (sempre 1),Espaço (sempre 0)";
    // The leading comma is an item whose stored value is empty: it stands first and is shown as
    // "(sem valor)".
    QTest::newRow("choice without a default")
        << "Input/dateOrder"
        << "QComboBox"
        << ",day-month,month-day" << false << "(sem valor),day-month,month-day";
    QTest::newRow("choice in the program's words")
        << "ComPort/flowControl"
        << "QComboBox"
        << "hardware,software,none" << false
        << "Por hardware (RTS/CTS),Por software (XON/XOFF),Nenhum";
    QTest::newRow("yes or no") << "ComPort/openAtStart"
                               << "QCheckBox"
                               << "" << false << QString();
    QTest::newRow("folder") << "Input/folder"
                            << "QLineEdit"
                            << "" << true << QString();
    QTest::newRow("password file") << "Mail/passwordFile"
                                   << "QLineEdit"
                                   << "" << true << QString();
    QTest::newRow("program") << "Alarm/command"
                             << "QLineEdit"
                             << "" << true << QString();
    QTest::newRow("hours") << "Alarm/hours"
                           << "QLineEdit"
                           << "" << false << QString();
}

// The limits and the spellings are those the key is read with.
void TestSettingsWindow::controlOfEachKind()
{
    QFETCH(QString, path);
    QFETCH(QString, control);
    QFETCH(QString, detail);
    QFETCH(bool, chooser);
    QTemporaryDir folder;
    SettingsWindow window(folder.filePath(QStringLiteral("bilhetador.conf")));
    SettingsField *field = window.settingsField(path);
    QVERIFY(field);
    // The class name is compared exactly, so a subclass with its own Q_OBJECT would fail here even
    // though the casts below would accept it.
    QCOMPARE(field->control()->metaObject()->className(), control);
    if (auto *spin = qobject_cast<QSpinBox *>(field->control())) {
        // A box with a special text shows it at its minimum, so that step is not a real value and
        // is skipped. For Mev/port the minimum is 0 and the text "(sem valor)", which gives 0 + 1
        // = 1 and "1..65535 (sem valor)".
        QCOMPARE(QStringLiteral("%1..%2 %3")
                     .arg(spin->minimum() + (spin->specialValueText().isEmpty() ? 0 : 1))
                     .arg(spin->maximum())
                     .arg(spin->text()),
                 detail);
    }
    if (auto *combo = qobject_cast<QComboBox *>(field->control())) {
        QStringList items;
        // The item's data is the spelling the settings file uses; the item's text, compared
        // further down, is only what a person reads.
        for (int at = 0; at < combo->count(); ++at)
            items << combo->itemData(at).toString();
        QCOMPARE(items.join(u','), detail);
        QFETCH(QString, shown);
        QStringList words;
        for (int at = 0; at < combo->count(); ++at)
            words << combo->itemText(at);
        QCOMPARE(words.join(u','), shown);
    }
    QCOMPARE(field->findChild<QToolButton *>() != nullptr, chooser);
    // Its label names it in Portuguese and takes the focus to it.
    const auto labels = window.findChildren<QLabel *>();
    // The label is looked up by its buddy, the control that gets the focus through it, so a label
    // that merely stands next to the field would not be found.
    const auto label = std::find_if(labels.begin(), labels.end(),
                                    [&](QLabel *l) { return l->buddy() == field->control(); });
    QVERIFY(label != labels.end());
    // The part after the slash is the key's name in the file: for "Privacy/maskDigits" the label
    // may not contain "maskDigits".
    QVERIFY(!(*label)->text().contains(path.section(u'/', 1)));
}

namespace {

// Gives the visible texts, not the stored data. That is enough for the layout and port lists,
// where the name shown is also what the file gets.
QStringList itemsOf(const QComboBox *combo)
{
    QStringList items;
    for (int at = 0; at < combo->count(); ++at)
        items << combo->itemText(at);
    return items;
}

} // namespace

// The layout is picked among the built-in ones and the files of the layouts folder, the port
// among those present; a name typed by hand is kept as typed, with a note when it names nothing
// here now.
void TestSettingsWindow::offersInstalledLayoutsAndPresentPorts()
{
    QTemporaryDir folder;
    // The window looks for installed layouts under this folder, so the variable is changed before
    // the window is built, and the developer's own layouts stay out of the list.
    const QByteArray previousConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")).toUtf8());
    // A failed check returns from the test at once. The guard puts the variable back on that way
    // out too, so later tests don't inherit it.
    const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", previousConfig); });
    QDir(folder.path()).mkpath(QStringLiteral("config/bilhetador/layouts"));
    const QByteArray layout = "[Layout]\nformat=fixed\n";
    // A file of a built-in layout's name is that layout, listed once; a name the layout's
    // reader refuses, and any other file, are not layouts.
    for (const char *name : {"minha-central.conf", "outra_central.conf", "padrao.conf",
                             ".escondido.conf", "com espaço.conf", "leia-me.txt"})
        writeFileIn(folder, QStringLiteral("config/bilhetador/layouts/") + QLatin1String(name),
                    layout);
    // The port checks below need a machine without a ttyUSB7: if one were plugged in, the note
    // about its absence would not appear.
    const QString path = writeFileIn(folder, QStringLiteral("bilhetador.conf"),
                                     "[Input]\nlayout=outra_central\n[ComPort]\nport=ttyUSB7\n");
    SettingsWindow window(path);

    auto *layouts =
        qobject_cast<QComboBox *>(window.settingsField(QStringLiteral("Input/layout"))->control());
    QVERIFY(layouts);
    QVERIFY(layouts->isEditable());
    // Of the six files only two add a name. The built-in layouts come first, then the files' names
    // in alphabetical order and without their suffix.
    const QStringList installed =
        builtInLayoutNames() + QStringList{"minha-central", "outra_central"};
    QCOMPARE(itemsOf(layouts), installed);
    QCOMPARE(layouts->currentText(), QStringLiteral("outra_central"));
    // Showing the file's own value when the window opens must not count as a change, or a save
    // would write keys nobody touched.
    QVERIFY(!window.settingsField(QStringLiteral("Input/layout"))->changed());
    layouts->setCurrentIndex(layouts->findText(QStringLiteral("minha-central")));

    auto *ports =
        qobject_cast<QComboBox *>(window.settingsField(QStringLiteral("ComPort/port"))->control());
    QVERIFY(ports);
    QVERIFY(ports->isEditable());
    // Built from the machine's real ports, so the test also holds where there are none and both
    // lists are empty. The sort matches the order the window lists them in.
    QStringList present;
    for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts())
        present << port.portName();
    present.sort();
    QCOMPARE(itemsOf(ports), present);
    // A port not plugged in now is kept as the file has it, and said to be absent.
    QCOMPARE(ports->currentText(), QStringLiteral("ttyUSB7"));
    SettingsField *port = window.settingsField(QStringLiteral("ComPort/port"));
    QVERIFY2(problemLabel(port)->text().contains(QStringLiteral("ttyUSB7 não está na lista")),
             qPrintable(problemLabel(port)->text()));
    // An absent port is only a note, not a problem. A problem would stop the save further down,
    // yet the device may be plugged in later.
    QVERIFY(!port->hasProblems());
    // A full device path gets a different note from a bare name: it is said not to exist now,
    // rather than not to be in the list.
    window.field(QStringLiteral("ComPort/port"))->setText(QStringLiteral("/dev/ttyACM9"));
    QVERIFY2(problemLabel(port)->text().contains(QStringLiteral("/dev/ttyACM9 não existe agora")),
             qPrintable(problemLabel(port)->text()));

    save(window);
    // The whole file is compared, which shows that the two values were replaced in place, with the
    // groups, their order and the line breaks kept.
    QCOMPARE(readAll(path),
             QStringLiteral("[Input]\nlayout=minha-central\n[ComPort]\nport=/dev/ttyACM9\n"));
}

void TestSettingsWindow::checksAsTyped_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("typed");
    // Compared as the beginning of the message, so the reader may add more after it.
    QTest::addColumn<QString>("problem"); // empty: none
    QTest::newRow("hours past midnight")
        << QByteArray() << "Alarm/hours"
        << "25:00-08:00"
        << "\"25:00-08:00\" não serve: o valor deve ser um período como 08:00-18:00";
    QTest::newRow("good hours") << QByteArray() << "Alarm/hours"
                                << "22:00-06:00"
                                << "";
    QTest::newRow("area code of one digit") << QByteArray() << "Tariff/areaCode"
                                            << "1"
                                            << "\"1\" não serve: o valor deve ser 2 dígitos";
    QTest::newRow("a word in a spin box")
        << QByteArray() << "Mail/port"
        << "porta"
        << "\"porta\" não serve: o valor deve ser um número inteiro de 1 a 65535";
    // Only the address at fault is quoted, so the expected message starts with "ninguem" and not
    // with the whole list typed.
    QTest::newRow("one bad address of two") << QByteArray() << "Alarm/mailTo"
                                            << "ti@exemplo.com.br, ninguem"
                                            << "\"ninguem\" não é um endereço de e-mail";
    QTest::newRow("range without prefix length")
        << QByteArray() << "Input/allowed"
        << "10.0.0.0/x"
        << "\"10.0.0.0/x\" não é um endereço nem uma faixa (endereço/prefixo)";
    // This value is judged against another key. The same "none" is refused here, with a remote
    // host in the file, and accepted in the last row, where the host is localhost.
    QTest::newRow("plain mail to another machine")
        << QByteArray("[Mail]\nhost=smtp.exemplo.com.br\n") << "Mail/security"
        << "none"
        << "\"none\" não serve: none só vale com um servidor nesta máquina";
    // Written as it stands, this text would end the loginPrompt line and start a [Mev] group with
    // its own host, so one field could change another group's key.
    QTest::newRow("a line break, a group after it")
        << QByteArray() << "Input/loginPrompt"
        << "login:\n[Mev]\nhost=outro"
        << "Um valor não pode ter quebra de linha nem outro caractere de controle.";
    QTest::newRow("plain mail to this machine")
        << QByteArray("[Mail]\nhost=localhost\n") << "Mail/security"
        << "none"
        << "";
}

// The message beside the field is the reader's, for the value typed: neither the file's path
// nor a default "used" that nothing used.
void TestSettingsWindow::checksAsTyped()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, path);
    QFETCH(QString, typed);
    QFETCH(QString, problem);
    QTemporaryDir folder;
    const QString settingsPath = writeFileIn(folder, QStringLiteral("bilhetador.conf"), file);
    SettingsWindow window(settingsPath);
    SettingsField *field = window.settingsField(path);
    // A combo box is set by its stored value, since its visible text may be in Portuguese. A value
    // not in the list gives index -1, which leaves nothing chosen.
    if (auto *combo = qobject_cast<QComboBox *>(field->control()))
        combo->setCurrentIndex(combo->findData(typed));
    else
        window.field(path)->setText(typed);
    if (problem.isEmpty())
        QCOMPARE(field->problems(), QStringList());
    else
        QVERIFY2(field->problems().join(u' ').startsWith(problem),
                 qPrintable(field->problems().join(u' ')));
    // Uses isHidden() because the window is never shown in this test: isVisible() would be false
    // for the label whatever its field holds.
    QCOMPARE(!problemLabel(field)->isHidden(), !problem.isEmpty());
    if (!problem.isEmpty()) {
        QVERIFY(problemLabel(field)->text().startsWith(problem));
        QVERIFY(!problemLabel(field)->text().contains(settingsPath));
    }
    // Mended, the message goes.
    if (!problem.isEmpty() && path == QLatin1String("Alarm/hours")) {
        // Checked on the hours row alone: a good value typed over the bad one must clear the
        // problem without a save or a new window.
        window.field(path)->setText(QStringLiteral("08:00-18:00"));
        QVERIFY(!field->hasProblems());
    }
}

void TestSettingsWindow::notesWhenEachTabTakesEffect()
{
    QTemporaryDir folder;
    SettingsWindow window(folder.filePath(QStringLiteral("bilhetador.conf")));
    // The note's object name is the group's name plus "/note", as in "ComPort/note". The result of
    // the search is used directly, so a renamed note crashes the test instead of failing a check.
    const auto note = [&](const char *group) {
        return window.findChild<QLabel *>(QString::fromLatin1(group) + QStringLiteral("/note"))
            ->text();
    };
    QCOMPARE(note("ComPort"),
             QStringLiteral("O que se muda aqui vale quando o programa abrir de novo."));
    QCOMPARE(note("Privacy"), QStringLiteral("O que se muda aqui vale assim que for gravado."));
    // The mixed case: one key of this tab applies at once and the others after a restart, so the
    // note has to name the exception.
    QCOMPARE(note("Reports"), QStringLiteral("Pasta dos relatórios do mês: vale assim que for "
                                             "gravado. O resto vale quando o programa abrir de "
                                             "novo."));
}

// Only the keys changed are written, each in its line; comments, keys the window does not
// know and a bad value nobody touched stay, and the message says which is which.
void TestSettingsWindow::writesWhatChangedKeepsTheRest()
{
    QTemporaryDir folder;
    // Each part of the file serves a check: a comment, a choice spelled "None" instead of "none",
    // a number that can't be read, a key to be removed and a group the window doesn't know.
    const QString path =
        writeFileIn(folder, QStringLiteral("bilhetador.conf"),
                    "; escrito à mão\n[ComPort]\nparity=None\n[Tariff]\nfreeBelowSeconds=abc\n"
                    "areaCode=61\n[Outro]\nguardar=1\n");
    SettingsWindow window(path);
    // Has to exist before the save, since a spy records only the signals sent after it is made.
    QSignalSpy saved(&window, &SettingsWindow::saved);
    qobject_cast<QSpinBox *>(window.settingsField(QStringLiteral("Privacy/maskDigits"))->control())
        ->setValue(3);
    qobject_cast<QCheckBox *>(
        window.settingsField(QStringLiteral("ComPort/openAtStart"))->control())
        ->setChecked(true);
    // An emptied field means "back to the default": its line is taken out of the file instead of
    // being written without a value.
    window.field(QStringLiteral("Tariff/areaCode"))->clear();
    // Chosen again as it was: not a change, though the file spells it otherwise.
    auto *parity = qobject_cast<QComboBox *>(
        window.settingsField(QStringLiteral("ComPort/parity"))->control());
    // Moves to another choice and back, so the control does send change signals. The field must
    // compare values, not remember that it was touched.
    parity->setCurrentIndex(parity->findData(QStringLiteral("odd")));
    parity->setCurrentIndex(parity->findData(QStringLiteral("none")));
    // The unreadable "abc" is reported as soon as the window opens. Since nobody changed it, it
    // must not stop the save below.
    QVERIFY(window.settingsField(QStringLiteral("Tariff/freeBelowSeconds"))->hasProblems());

    const QString said = save(window);
    // openAtStart joins the [ComPort] group already there, while [Privacy] is new and goes to the
    // end after a blank line. [Tariff] loses areaCode but keeps its heading and its other key.
    QCOMPARE(readAll(path), QStringLiteral("; escrito à mão\n[ComPort]\nparity=None\n"
                                           "openAtStart=true\n[Tariff]\nfreeBelowSeconds=abc\n"
                                           "[Outro]\nguardar=1\n\n[Privacy]\nmaskDigits=3\n"));
    QVERIFY2(said.startsWith(QStringLiteral("Gravado em %1:").arg(path)), qPrintable(said));
    // The lines are looked for one by one, so their order in the message is free.
    for (const QString &line :
         {QStringLiteral("Dígitos escondidos ([Privacy] maskDigits) = 3"),
          QStringLiteral("Abrir a porta ao começar ([ComPort] openAtStart) = true"),
          QStringLiteral("Código de área (DDD) ([Tariff] areaCode): tirado do arquivo, vale o "
                         "padrão\n"),
          QStringLiteral("Já vale: Dígitos escondidos."),
          QStringLiteral("Não mudado, e ainda inválido no arquivo (vale o padrão): Grátis abaixo "
                         "de (segundos) ([Tariff] freeBelowSeconds).")})
        QVERIFY2(said.contains(line), qPrintable(said));
    QCOMPARE(saved.size(), 1);
    // The order is not that of the edits above, which were maskDigits, openAtStart and areaCode.
    // The list is compared in order, so a change in how the window orders its keys shows up here.
    QCOMPARE(saved[0][1].toStringList(),
             QStringList({QStringLiteral("Tariff/areaCode"), QStringLiteral("Privacy/maskDigits"),
                          QStringLiteral("ComPort/openAtStart")}));
    // The signal's first value carries the settings already read with the new values, so a
    // receiver doesn't have to read the file again.
    QCOMPARE(saved[0][0].value<AppSettings>().store.maskDigits, 3);
}

// One bad change keeps every change out of the file, says which and why, and shows it.
void TestSettingsWindow::badChangeWritesNothing()
{
    QTemporaryDir folder;
    const QByteArray text = "[Tariff]\nareaCode=61\n";
    const QString path = writeFileIn(folder, QStringLiteral("bilhetador.conf"), text);
    SettingsWindow window(path);
    // Shown here, unlike in the other tests, because the last check needs a visible window: it
    // must stay open after a refused save so the value can be mended.
    window.show();
    // A good change beside a bad one: 4 is within 0 to 20, while the area code "6" lacks its
    // second digit. The file must get neither.
    window.field(QStringLiteral("Privacy/maskDigits"))->setText(QStringLiteral("4"));
    window.field(QStringLiteral("Tariff/areaCode"))->setText(QStringLiteral("6"));
    const QString said = save(window);
    QCOMPARE(readAll(path).toUtf8(), text);
    QCOMPARE(said, QStringLiteral("Nada foi gravado. Corrija antes:\n\nCódigo de área (DDD) "
                                  "([Tariff] areaCode): \"6\" não serve: o valor deve ser 2 "
                                  "dígitos."));
    // The tab holding the refused field must be in front after the box closes, so the person lands
    // where the correction is due.
    QCOMPARE(
        window.findChild<QTabWidget *>()->tabText(window.findChild<QTabWidget *>()->currentIndex()),
        QStringLiteral("Tarifação"));
    QVERIFY(window.isVisible());
}

void TestSettingsWindow::linkValuesTogether_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refused"); // empty: written
    // The file is empty, so choosing tcp-client leaves both the address and the port missing. Both
    // are asked for in one message, not one at a time.
    QTest::newRow("a client without the exchange's address")
        << QByteArray() << "Input/kind"
        << "tcp-client"
        << "Nada foi gravado. Corrija antes:\n\nInforme o endereço da central ([Input] host).\n"
           "Informe a porta TCP ([Input] port).";
    // The file already lacks the host that tcp-client needs. Changing maskDigits neither causes
    // nor worsens that gap, so the save goes through.
    QTest::newRow("the file's own gap does not stop another change")
        << QByteArray("[Input]\nkind=tcp-client\nport=1752\n") << "Privacy/maskDigits"
        << "2"
        << "";
}

// The link's values are also checked together, as the program checks them when it opens the
// link; only what the change brings stops it.
void TestSettingsWindow::linkValuesTogether()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, path);
    QFETCH(QString, typed);
    QFETCH(QString, refused);
    QTemporaryDir folder;
    const QString settingsPath = writeFileIn(folder, QStringLiteral("bilhetador.conf"), file);
    SettingsWindow window(settingsPath);
    if (auto *combo = qobject_cast<QComboBox *>(window.settingsField(path)->control()))
        combo->setCurrentIndex(combo->findData(typed));
    else
        window.field(path)->setText(typed);
    const QString said = save(window);
    if (refused.isEmpty()) {
        QVERIFY2(said.startsWith(QStringLiteral("Gravado em")), qPrintable(said));
        // The key without its group, then the value: for "Privacy/maskDigits" and "2" the file
        // must contain "maskDigits=2".
        QVERIFY(readAll(settingsPath).contains(path.section(u'/', 1) + u'=' + typed));
    } else {
        QCOMPARE(said, refused);
        QCOMPARE(readAll(settingsPath).toUtf8(), file);
    }
}

// "Testar e-mail" sends the command line's test message through the values in the window,
// written or not, and says what the server answered; without a server it says what to fill in.
void TestSettingsWindow::testsMailWithTheWindowsValues()
{
    QTemporaryDir folder;
    // Code that follows the XDG folders now finds its data folder inside the temporary one, so the
    // test doesn't touch the user's own data.
    qputenv("XDG_DATA_HOME", folder.path().toUtf8());
    const QString path =
        writeFileIn(folder, QStringLiteral("bilhetador.conf"),
                    "[Mev]\ndatabase=" + folder.filePath("Mev.sqlite").toUtf8() + "\n");
    SettingsWindow window(path);
    QSignalSpy tested(&window, &SettingsWindow::mailTested);
    auto *button = window.findChild<QPushButton *>(QStringLiteral("testMail"));
    {
        // The braces end this answer before the next one is set up, so the closing meant for the
        // first box can't also meet the address dialog.
        const auto answer = whenModalShows([](QWidget *modal) { modal->close(); });
        button->click();
    }
    // With no server filled in, nothing is sent and the signal has already come when the click
    // returns, so no waiting is needed here.
    QCOMPARE(tested.size(), 1);
    QVERIFY(tested[0][0].toString().startsWith(QStringLiteral("Para enviar e-mails, preencha")));

    TestMailServer server(folder.filePath(QStringLiteral("caixa")));
    // Port 0 would mean the test server isn't listening, and the wait further down could then only
    // end in failure.
    QVERIFY(server.port() != 0);
    window.field(QStringLiteral("Mail/host"))->setText(QStringLiteral("127.0.0.1"));
    window.field(QStringLiteral("Mail/port"))->setText(QString::number(server.port()));
    // Picked by its visible text here, not by its data. In a combo box that can't be edited, a
    // text that matches no item leaves the choice as it was.
    qobject_cast<QComboBox *>(window.settingsField(QStringLiteral("Mail/security"))->control())
        ->setCurrentText(QStringLiteral("none"));
    window.field(QStringLiteral("Mail/from"))->setText(QStringLiteral("bilhetador@exemplo.com.br"));
    {
        // The dialog offers the sender's address as the recipient. Typing a different one shows
        // that the message goes to the address entered, not to the one suggested.
        const auto answer = whenModalShows([](QWidget *modal) {
            auto *dialog = qobject_cast<QInputDialog *>(modal);
            QCOMPARE(dialog->textValue(), QStringLiteral("bilhetador@exemplo.com.br"));
            dialog->setTextValue(QStringLiteral("ti@exemplo.com.br"));
            dialog->accept();
        });
        button->click();
    }
    // The sending goes on after the click returns. The button stays disabled meanwhile, so a
    // second test can't start, and it is enabled again once the result is in.
    QVERIFY(!button->isEnabled());
    // The result box opens while the next line runs the event loop, so its answer must be in place
    // before that wait begins.
    const auto close = whenModalShows([](QWidget *modal) { modal->close(); });
    QTRY_COMPARE_WITH_TIMEOUT(tested.size(), 2, 30000);
    QVERIFY2(tested[1][0].toString().startsWith(
                 QStringLiteral("E-mail de teste enviado a ti@exemplo.com.br.")),
             qPrintable(tested[1][0].toString()));
    QCOMPARE(server.messages().size(), 1);
    QCOMPARE(TestMailServer::subjectOf(server.messages().constFirst()),
             QStringLiteral("[Bilhetador] E-mail de teste"));
    QVERIFY(button->isEnabled());
    // The host was only typed into the window. Testing the mail must not save it.
    QVERIFY(!readAll(path).contains(QStringLiteral("127.0.0.1")));
}

// Each tab's fields in their order, a chooser after its line, "Testar e-mail" after the mail
// settings; every label takes the focus to its field.
void TestSettingsWindow::tabGoesThroughTheFieldsThenTheButtons()
{
    QTemporaryDir folder;
    SettingsWindow window(folder.filePath(QStringLiteral("bilhetador.conf")));
    // Object names in the order Tab should reach them. A chooser is named after its field plus
    // "/chooser" and comes right after it.
    const QStringList order = {"Mail/host", "Mail/port",         "Mail/security",
                               "Mail/user", "Mail/passwordFile", "Mail/passwordFile/chooser",
                               "Mail/from", "testMail"};
    QCOMPARE(focusOrder(&window, order), order);
    for (QLabel *label : window.findChildren<QLabel *>()) {
        // Only a label ending in a colon names a field. Notes and problem messages have no control
        // to lead to, so they are passed over.
        if (label->text().endsWith(u':'))
            QVERIFY2(label->buddy(), qPrintable(label->text()));
    }
}

// Makes the application object the widgets need and runs the private slots. The include after it
// brings in the meta-object code, which a Q_OBJECT class declared in a .cpp file needs there.
QTEST_MAIN(TestSettingsWindow)
#include "tst_settingswindow.moc"
