/*
 * Fills a temporary folder, loads the translation from it and checks both the return value and one
 * translated text. The content column decides what the folder gets: "debian" copies the installed
 * file, an empty string leaves the folder empty, and other text becomes the bytes of a broken
 * file. Loaded translators hang on the application object and outlive the row, which is why the
 * row deletes them at its end.
 */
#include "bundledtranslations.h"

#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QtTest>

// Qt's German texts come from the folder the Windows zip carries; Debian's translation of
// qtbase (qt6-translations-l10n) stands in for it here.
class BundledTranslationsTest : public QObject
{
    Q_OBJECT

private slots:
    void qtTextsAreGermanOnlyWithAUsableTranslation_data()
    {
        QTest::addColumn<QString>("content"); // the folder's qtbase_de.qm; empty: none there
        QTest::addColumn<bool>("loaded");
        QTest::newRow("no translation") << QString() << false;
        QTest::newRow("not a translation") << QStringLiteral("kaputt") << false;
        QTest::newRow("Qt's German") << QStringLiteral("debian") << true;
    }

    void qtTextsAreGermanOnlyWithAUsableTranslation()
    {
        QFETCH(QString, content);
        QFETCH(bool, loaded);
        const QString debians =
            QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_de.qm");
        // Skips the one row that needs Debian's file; the other two still run.
        if (content == QLatin1String("debian") && !QFile::exists(debians))
            QSKIP("Debian's qt6-translations-l10n is not installed");

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString target = folder.filePath(QStringLiteral("qtbase_de.qm"));
        if (content == QLatin1String("debian")) {
            QVERIFY(QFile::copy(debians, target));
        } else if (!content.isEmpty()) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content.toLatin1());
        }

        QCOMPARE(common::loadBundledTranslations(folder.path()), loaded);
        // Without a translator, translate returns its source text, so "Cancel" shows that nothing
        // was installed.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"),
                 loaded ? QStringLiteral("Abbrechen") : QStringLiteral("Cancel"));
        // Each row starts from Qt's own texts again.
        qDeleteAll(QCoreApplication::instance()->findChildren<QTranslator*>());
    }
};

QTEST_GUILESS_MAIN(BundledTranslationsTest)
#include "bundledtranslations_test.moc"
