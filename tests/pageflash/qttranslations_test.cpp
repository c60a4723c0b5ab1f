#include "qttranslations.h"
#include "tform1.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// Qt's own texts in the updater window: German once the programs' translator is in, whatever
// the locale.
class QtTranslationsTest : public QObject
{
    Q_OBJECT

private slots:
    void qtsOwnTextsAreGerman()
    {
        if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                           QStringLiteral("/qtbase_de.qm")))
            QSKIP("Qt's German translations are not installed (package qt6-translations-l10n)");
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QTemporaryDir dir; // the window writes its settings into the working directory
        QVERIFY(dir.isValid());
        const QString oldDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));

        auto form = std::make_unique<pageflash::TForm1>();
        QVERIFY(menuTexts(*form).contains(QStringLiteral("&Copy")));
        QCOMPARE(cancelText(*form), QStringLiteral("Cancel"));

        QVERIFY(common::installQtTranslations(*qApp));
        QVERIFY2(menuTexts(*form).contains(QStringLiteral("&Kopieren")),
                 qPrintable(menuTexts(*form).join(QLatin1Char(' '))));
        QCOMPARE(cancelText(*form), QStringLiteral("Abbrechen"));

        form.reset();
        QDir::setCurrent(oldDir);
    }

private:
    // The entries of the file-name field's context menu, without their shortcuts.
    static QStringList menuTexts(pageflash::TForm1& form)
    {
        const std::unique_ptr<QMenu> menu(
            form.findChild<QLineEdit*>(QStringLiteral("Edit1"))->createStandardContextMenu());
        QStringList texts;
        const QList<QAction*> actions = menu->actions();
        for (const QAction* action : actions)
            texts << action->text().section(QLatin1Char('\t'), 0, 0);
        return texts;
    }

    // The cancel button of Qt's standard buttons, as a dialog of the window shows it.
    static QString cancelText(pageflash::TForm1& form)
    {
        QDialogButtonBox buttons(QDialogButtonBox::Cancel, &form);
        return buttons.button(QDialogButtonBox::Cancel)->text();
    }
};

QTEST_MAIN(QtTranslationsTest)
#include "qttranslations_test.moc"
