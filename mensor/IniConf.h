#pragma once
#include <QString>
#include <array>
#include <stdexcept>

// Ini.conf: eight plain lines; line 2 is the database path, line 4 the host, line 6 the
// connection's character set (blank: WIN1252), line 8 the port.
struct IniConf {
    std::array<QString, 8> lines;

    const QString& Path() const { return lines[1]; }
    const QString& Host() const { return lines[3]; }
    // Line 8 as read, or "3050" when it holds nothing but blanks.
    QString Port() const;
    // Line 6 in capitals, or "WIN1252" when blank. Only letters, digits and "_" are taken
    // (it goes into the connection's options): anything else also means WIN1252.
    QString Charset() const;
    // Host + "/" + port, as the connection's server.
    QString Server() const { return Host() + '/' + Port(); }

    // Lines are used exactly as read; a short file leaves the missing lines empty.
    // Throws IniConfError when the file cannot be read.
    static IniConf Read(const QString& fileName);
};

class IniConfError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
