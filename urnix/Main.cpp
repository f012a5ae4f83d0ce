/*
 * Builds a fixed-layout form; the button's caption is set before the button is moved into it.
 */
#include "Main.h"

TMainForm::TMainForm() {
    className = "TMainForm";
    width = 784;
    height = 531;
    font = "Verdana";
    Add(ui::MakeControl("UniImage1", "TUniImage", "", 176, 74, 128, 128));
    ui::Control button = ui::MakeControl("UniButton1", "TUniButton", "", 208, 256, 75, 25);
    button.caption = "Iniciar";
    Add(std::move(button));
}
