#pragma once
#include <QString>
#include <optional>

// Modal boxes of the program, behind an interface so tests can answer them.
class IMessageBoxes {
  public:
    virtual ~IMessageBoxes() = default;
    // Error box with a single OK button.
    virtual void Error(const QString& text) = 0;
    // Warning box with a single OK button.
    virtual void Warning(const QString& text) = 0;
    // Warning box with Yes and No; true for Yes.
    virtual bool Confirm(const QString& text) = 0;
    // Input box; nullopt when cancelled.
    virtual std::optional<QString> Input(const QString& caption, const QString& prompt,
                                         const QString& initial) = 0;
};

class QtMessageBoxes final : public IMessageBoxes {
  public:
    void Error(const QString& text) override;
    void Warning(const QString& text) override;
    bool Confirm(const QString& text) override;
    std::optional<QString> Input(const QString& caption, const QString& prompt,
                                 const QString& initial) override;
};
