#pragma once
#include <QString>

// The engine's modal boxes, behind an interface so tests answer them without a person.
class IEngineBoxes {
  public:
    virtual ~IEngineBoxes() = default;
    virtual void Error(const QString& caption, const QString& text) = 0;
    virtual void Warning(const QString& caption, const QString& text) = 0;
    // Yes/No question; true only for Yes.
    virtual bool Confirm(const QString& caption, const QString& text) = 0;
};

// Real message boxes (Qt Widgets); needs a QApplication.
class QtEngineBoxes final : public IEngineBoxes {
  public:
    void Error(const QString& caption, const QString& text) override;
    void Warning(const QString& caption, const QString& text) override;
    bool Confirm(const QString& caption, const QString& text) override;
};

// The application's title, the caption of every box.
QString ApplicationTitle();
