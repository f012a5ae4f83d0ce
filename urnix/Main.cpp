#include "Main.h"

TMainForm::TMainForm() {
    className = "TMainForm";
    width = 784;
    height = 531;
    font = "Verdana";
    ui::Control image;
    image.name = "UniImage1";
    image.className = "TUniImage";
    image.left = 176;
    image.top = 74;
    image.width = 128;
    image.height = 128;
    Add(std::move(image));
    ui::Control button;
    button.name = "UniButton1";
    button.className = "TUniButton";
    button.left = 208;
    button.top = 256;
    button.width = 75;
    button.height = 25;
    button.caption = "Iniciar";
    Add(std::move(button));
}
