#pragma once
#include <QString>
#include <QStringList>
#include <stdexcept>

// A Windows-INI file read and written the way the private-profile functions do it:
// every call reads the file from disk, every write stores it at once. Section and key
// names are compared without regard to case; values are kept raw (only the blanks around
// them are dropped). Files are Windows-1252 unless a value needs UTF-8.
class IniFile {
  public:
    explicit IniFile(QString fileName) : FFileName(std::move(fileName)) {}

    const QString& FileName() const { return FFileName; }

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    bool ValueExists(const QString& section, const QString& key) const;
    // A whole number of zero or more. Written with the default when missing, so the operator
    // finds the key; a value that is no such number keeps the default (said on stderr) and
    // stays in the file for the operator.
    qint64 ReadCount(const QString& section, const QString& key, qint64 def);

    // Throws IniWriteError when the file cannot be written.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteBool(const QString& section, const QString& key, bool value);

  private:
    QStringList LoadLines() const;
    void StoreLines(const QStringList& lines);
    const QString FFileName;
};

class IniWriteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
