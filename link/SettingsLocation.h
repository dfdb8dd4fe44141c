#pragma once
// Where loggerc.ini is: the working folder's, when there is one (a folder set up for a logger
// keeps its own); else the one in the user's configuration folder. A program started from the
// desktop menu runs in the home folder, which is no place for it.

#include <QString>

class SettingsLocation {
  public:
    // The folders default to the working folder, the user's configuration folder and home.
    SettingsLocation();
    SettingsLocation(QString workingFolder, QString configFolder, QString homeFolder);

    QString configFolder() const { return config_; }

    // The file to read, empty when neither exists.
    QString readPath() const;
    // Where a store goes: back to the file read; with none, the working folder when it is
    // writable and not the home folder, else the configuration folder.
    QString writePath() const;

  private:
    QString working_;
    QString config_;
    QString home_;
};
