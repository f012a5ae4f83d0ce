#pragma once
#include <QString>

// The database password is a setting of the installation, never part of Ini.conf:
// the environment variable MENSOR_DB_PASSWORD, or else the file named by
// MENSOR_DB_PASSWORD_FILE (default: $XDG_CONFIG_HOME/kelmo/db-password, i.e.
// ~/.config/kelmo/db-password), which only its owner may be able to read.
struct DbPasswordSetting {
    QString password;
    QString problem; // why the setting could not be used; never contains the password
};

DbPasswordSetting ReadDbPassword();
// Reads the setting and takes MENSOR_DB_PASSWORD out of the environment, so no process
// started afterwards (the browser's) inherits it and /proc shows it to nobody. Called once at
// start, before any thread.
DbPasswordSetting TakeDbPassword();
// The database user: MENSOR_DB_USER, SYSDBA when unset.
QString DbUser();
QString DefaultDbPasswordFile();
// The password file in use: MENSOR_DB_PASSWORD_FILE, else the default.
QString DbPasswordFile();
