#pragma once
#include "base/uZErezav.Constant.h"

#include <QObject>
#include <QString>

class InvalidNumberError : public EngineError {
  public:
    explicit InvalidNumberError(const QString& msg = QStringLiteral("Número inválido"))
        : EngineError(msg) {}
};

// Caller's phone numbers to chat identifiers ("5511987654321@c.us") and back to display text.
class ZErezavAdjusteNumber {
  public:
    explicit ZErezavAdjusteNumber(QObject* AOwner = nullptr) : FOwner(AOwner) {}

    bool AutoAdjust = true;
    int LengthDDI = 2;
    int LengthDDD = 2;
    int LengthPhone = 8;
    bool AllowOneDigitMore = true;
    int DDIDefault = 55;

    // Throws InvalidNumberError for an empty number or one with too few digits.
    QString FormatIn(const QString& PNum) const;
    QString FormatOut(const QString& PNum) const;

    QObject* Owner() const { return FOwner; }

  private:
    QObject* FOwner;
};
