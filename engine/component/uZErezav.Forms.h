#pragma once
// The engine's browser forms: the one in use, and those that ended, which are freed once none
// of their own calls is still running (such a call may be waiting below the engine).
#include "component/uZErezav.h"

#include <QObject>
#include <memory>
#include <vector>

class TFormKeeping : public QObject {
  public:
    IBrowserForm* Current() const { return FForm.get(); }
    // A new form from the factory (null when it made none); the one in use is retired first.
    IBrowserForm* Make(const TFormFactory& factory, ZErezav& engine);
    // The form in use has ended or is given up: it is freed as soon as none of its calls runs.
    void Retire();
    // The engine goes: every form goes with it at once and tells nobody on the way.
    void EndAll();

  private:
    void FreeRetired();

    std::unique_ptr<IBrowserForm> FForm;
    std::vector<std::unique_ptr<IBrowserForm>> FRetired;
};
