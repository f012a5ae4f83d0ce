#pragma once
#include <QString>

// Modal boxes of the program, behind an interface so tests can answer them.
class IMessageBoxes {
  public:
    virtual ~IMessageBoxes() = default;
    // Error box with a single OK button.
    virtual void Error(const QString& text) = 0;
};

class QtMessageBoxes final : public IMessageBoxes {
  public:
    void Error(const QString& text) override;
};
