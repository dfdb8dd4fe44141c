// Qt's own dialogs and buttons speak German whatever the system's language.
#include "app/common/German.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLocale>
#include <QPushButton>
#include <gtest/gtest.h>

TEST(German, QtsOwnButtonsAndDialogsAreGermanWhateverTheLanguage) {
    // Back to the locale every test starts with, for those that run after it in one process,
    // however this one ends.
    struct Restore {
        ~Restore() { useGermanLocale(); }
    } restore;
    for (const char* language : {"C", "en_US"}) {
        SCOPED_TRACE(language);
        QLocale::setDefault(QLocale(QString::fromLatin1(language)));
        ASSERT_TRUE(loadGermanTranslations(*qApp)) << "qt6-translations-l10n is not installed";
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                             QDialogButtonBox::Save | QDialogButtonBox::Discard);
        EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
        EXPECT_EQ(box.button(QDialogButtonBox::Save)->text(), QStringLiteral("Speichern"));
        EXPECT_EQ(box.button(QDialogButtonBox::Discard)->text(), QStringLiteral("Verwerfen"));
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Speichern unter"));
    }
}
