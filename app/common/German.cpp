#include "app/common/German.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool loadGermanTranslations(QCoreApplication& app) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#ifdef Q_OS_WIN
    // The Windows build opens the port without Qt's serial port module and so without its texts.
    static constexpr const char* Catalogs[] = {"qtbase"};
#else
    static constexpr const char* Catalogs[] = {"qtbase", "qtserialport"};
#endif
    bool all = true;
    for (const char* catalog : Catalogs) {
        // Owned by the application, which keeps it for the whole run.
        auto* t = new QTranslator(&app);
        if (t->load(QLocale(QLocale::German), QString::fromLatin1(catalog), QStringLiteral("_"),
                    folder))
            QCoreApplication::installTranslator(t);
        else
            all = false;
    }
    return all;
}

void useGermanLocale() {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

namespace {
// The file list's size and date columns in the default locale.
class LocaleFileDetails final : public QIdentityProxyModel {
  public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || (index.column() != 1 && index.column() != 3))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex file = mapToSource(index);
        if (index.column() == 3)
            return QLocale().toString(files->lastModified(file), QLocale::ShortFormat);
        if (files->isDir(file)) return QString();
        return QLocale().formattedDataSize(files->size(file));
    }
};
} // namespace

void germanFileDialog(QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new LocaleFileDetails(&dialog));
}
