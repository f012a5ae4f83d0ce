/*
 * Checks the text cleanup, the event scripts and captions written onto controls, the control
 * kinds, the report's CSV and the queued alerts. Each test builds its input in memory, calls one
 * function or a few in a row, and compares the result, mostly as whole strings. Double spaces,
 * letter case and line ends in the expected texts therefore count. The tests share just the
 * constants and small helpers below, so they can run in any order.
 */
#include "Relatorio.h"
#include "Rotinas.h"
#include "ui/Alert.h"

#include <gtest/gtest.h>

namespace {
ui::Control Of(const char* cls) {
    ui::Control c;
    c.name = "x";
    c.className = cls;
    c.caption = "antes";
    return c;
}

// Records alerts in the order they are queued, so a test can check both how many came and what
// each one holds.
struct Alerts : ui::AlertSink {
    std::vector<ui::Alert> list;
    void QueueAlert(ui::Alert a) override { list.push_back(std::move(a)); }
};

// The script expected for size 12 and colour black. The size appears twice, as height and as
// font-size, and the CRLF before the brace is part of the comparison.
const std::string kLabel12 = "beforeInit=function beforeInit(sender, config)\r\n{ config.style = "
                             "\"  height: 12px; font-size:12px;color:black\";}";
// The radio's script has fixed numbers: neither the size nor the colour given in the call shows up
// in it.
const std::string kRadio = "beforeInit=function beforeInit(sender, config)\r\n{ config.style = \"  "
                           "font-size: 22px;cursor: pointer;"
                           "margin-bottom: 12px;position: relative;padding-left: 35px\";}";
} // namespace

TEST(RotinasTest, LimpaTexto) {
    // Just the ASCII digits survive, in their order. The two Arabic-Indic digits before the 3 are
    // dropped although they are digits too, and "0x1F" keeps its 0 and 1 but loses x and F.
    const std::pair<const char*, const char*> cases[] = {
        {"12.345-6", "123456"}, {"abc", ""}, {"", ""}, {" 7 ", "7"}, {"١٢3", "3"}, {"0x1F", "01"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(LimpaTexto(in), out) << in;
}

TEST(RotinasTest, CustomizarLabelByExactClass) {
    for (const char* cls :
         {"TUnimLabel", "TUnimDatePicker", "TUnimSelect", "TUnimCheckBox", "TUnimToggle",
          "TUnimDBCheckBox", "TUnimDBEdit", "TUnimDBMemo", "TUnimDBToggle", "TUnimDBDatePicker"}) {
        ui::Control c = Of(cls);
        Customizar_Label(c, 12, "black");
        // Asserted rather than expected, because the next line reads entry 0 and an empty list has
        // none.
        ASSERT_EQ(c.UniEvents.size(), 1u) << cls;
        EXPECT_EQ(c.UniEvents[0], kLabel12) << cls;
    }
    // Called with 9 and "red" to show that both are ignored for this class.
    ui::Control radio = Of("TUnimRadio");
    Customizar_Label(radio, 9, "red");
    EXPECT_EQ(radio.UniEvents, std::vector<std::string>{kRadio});
    // Near misses: "TUniLabel" lacks the m and "TUnimLabelX" has one letter more, so matching by
    // prefix or by part of the name would fail here.
    for (const char* cls : {"TUnimEdit", "TUniLabel", "TUnimLabelX", "TUnimButton"}) {
        ui::Control c = Of(cls);
        Customizar_Label(c, 12, "black");
        EXPECT_TRUE(c.UniEvents.empty()) << cls;
    }
    // Appended, not replaced.
    ui::Control twice = Of("TUnimLabel");
    // Two calls leave two beforeInit entries, the later one last. Customizar_Botao differs: it
    // keeps one entry per event name.
    Customizar_Label(twice, 12, "black");
    Customizar_Label(twice, 9, "#333");
    ASSERT_EQ(twice.UniEvents.size(), 2u);
    EXPECT_EQ(twice.UniEvents[1], "beforeInit=function beforeInit(sender, config)\r\n{ "
                                  "config.style = \"  height: 9px; font-size:9px;color:#333\";}");
}

TEST(RotinasTest, CustomizarBotao) {
    const std::string searchIcon =
        "<i class=\"fa fa-search\" style= \" font-size:30px; color:white;  margin: 30; \"></i>";
    const std::string painted =
        "painted=function painted(sender, eOpts){  sender.addCls(\"Botao_Base Botao_Azul\") }";
    // What one class should get. A null event means that no script is added; captionChanged false
    // means that the caption stays "antes" as Of set it.
    struct Case {
        const char* cls;
        bool captionChanged;
        const char* event;
    };
    // Caption and event are decided separately: the panel and the image get the painted script but
    // keep their caption, while "TUnimLabel" gets neither. Classes starting "TUnim" use painted
    // here, those starting "TUni" without the m use afterrender.
    for (Case k : {Case{"TUnimButton", true, "painted"}, Case{"TUnimBitBtn", true, "painted"},
                   Case{"TUniButton", true, "afterrender"}, Case{"TUniBitBtn", true, "afterrender"},
                   Case{"TUniLabel", true, "afterrender"}, Case{"TUnimPanel", false, "painted"},
                   Case{"TUnimImage", false, "painted"}, Case{"TUnimLabel", false, nullptr},
                   Case{"TUnimButtonX", false, nullptr}}) {
        ui::Control c = Of(k.cls);
        // With an empty text and the last argument true, the new caption is the icon followed by
        // the line break alone.
        Customizar_Botao(c, "Botao_Base Botao_Azul", "", "fa fa-search", "white", 30, 30, true);
        EXPECT_EQ(c.caption, k.captionChanged ? searchIcon + "</Br>" : "antes") << k.cls;
        // Leaves before the null pointer would be made into a std::string below, which is
        // undefined behaviour.
        if (!k.event) {
            EXPECT_TRUE(c.ExtEvents.empty()) << k.cls;
            continue;
        }
        ASSERT_EQ(c.ExtEvents.size(), 1u) << k.cls;
        const std::string name = k.event;
        EXPECT_EQ(c.ExtEvents[0],
                  name + "=function " + name +
                      "(sender, eOpts){  sender.addCls(\"Botao_Base Botao_Azul\") }");
    }
    ui::Control label = Of("TUniLabel");
    // With false as the last argument the text follows the icon directly, with no break between
    // them.
    Customizar_Botao(label, "A", "Texto", "fa fa-x", "red", 10, 2, false);
    EXPECT_TRUE(label.htmlCaption);
    EXPECT_EQ(label.caption,
              "<i class=\"fa fa-x\" style= \" font-size:10px; color:red;  margin: 2; \"></i>Texto");
    // A second call replaces the entry.
    ui::Control vote = Of("TUnimButton");
    // An unrelated entry placed first shows that replacing painted touches neither its text nor
    // its position.
    vote.ExtEvents.push_back("tap=function(){}");
    Customizar_Botao(vote, "Primeira", "Votar", "fa fa-thumbs-o-up", "white", 30, 30, true);
    Customizar_Botao(vote, "Botao_Base Botao_Azul", "Votar", "fa fa-thumbs-o-up", "white", 30, 30,
                     true);
    EXPECT_EQ(vote.ExtEvents, (std::vector<std::string>{"tap=function(){}", painted}));
    EXPECT_EQ(vote.caption, "<i class=\"fa fa-thumbs-o-up\" style= \" font-size:30px; color:white; "
                            " margin: 30; \"></i></Br>Votar");
}

TEST(RotinasTest, EventNamesWithoutRegardToCase) {
    ui::Control vote = Of("TUnimButton");
    // "Painted" is matched by "painted" and overwritten in place, so the new entry sits at index 0
    // with the new spelling, and "TAP" keeps its own.
    vote.ExtEvents = {"Painted=function(){ old }", "TAP=function(){}"};
    Customizar_Botao(vote, "Botao_Azul", "Votar", "fa fa-x", "white", 30, 30, true);
    ASSERT_EQ(vote.ExtEvents.size(), 2u);
    EXPECT_EQ(vote.ExtEvents[0],
              "painted=function painted(sender, eOpts){  sender.addCls(\"Botao_Azul\") }");
    EXPECT_EQ(vote.ExtEvents[1], "TAP=function(){}");
    // Names are whole: "paint" is not "painted".
    ui::SetEvent(vote.ExtEvents, "paint", "x");
    // The count goes from 2 to 3: "paint" matched no whole name, so it was added at the end.
    EXPECT_EQ(vote.ExtEvents.size(), 3u);
}

TEST(RotinasTest, ControlKindsTable) {
    // Class names are compared with regard to case, unlike event names: "tunimedit" falls to
    // "other", as does a class with no kind of its own.
    const std::pair<const char*, const char*> cases[] = {
        {"TUnimEdit", "edit"},      {"TUnimDBEdit", "dataedit"}, {"TUnimButton", "button"},
        {"TUniBitBtn", "button"},   {"TUnimLabel", "label"},     {"TUnimPanel", "panel"},
        {"TUnimURLFrame", "frame"}, {"TUnimImage", "other"},     {"tunimedit", "other"}};
    for (const auto& [cls, kind] : cases)
        EXPECT_EQ(ui::KindOf(cls), kind) << cls;
}

// A text a spreadsheet would take as a formula is never one in the report's CSV.
TEST(RotinasTest, TheReportsCsvHoldsNoFormula) {
    TRelatorio r;
    // The first four names start with the characters a spreadsheet reads as a formula. "ana" must
    // pass unchanged, and the last name holds both the separator and quotes.
    r.porOperador = {{"-1-2", 3, 0}, {"=2+3", 1, 0}, {"@soma", 1, 0},
                     {"+55", 1, 0},  {"ana", 2, 1},  {"x;\"y\"", 1, 0}};
    const std::string csv = RelatorioCsv(r);
    // The line ends on both sides make each text match a whole row, not a part of one. A
    // formula-like name gets a leading apostrophe; x;"y" is wrapped in quotes with its inner
    // quotes doubled.
    for (const char* line : {"\r\n'-1-2;3;0\r\n", "\r\n'=2+3;1;0\r\n", "\r\n'@soma;1;0\r\n",
                             "\r\n'+55;1;0\r\n", "\r\nana;2;1\r\n", "\r\n\"x;\"\"y\"\"\";1;0\r\n"})
        EXPECT_NE(csv.find(line), std::string::npos) << line << "\n" << csv;
}

TEST(RotinasTest, MostrarAlerta) {
    Alerts a;
    Mostrar_Alerta(a, "Sucesso", "O voto foi registrado com sucesso", TTipoAlertas::Informacao,
                   5000);
    Mostrar_Alerta(a, "T", "M", TTipoAlertas::Pergunta, 1000);
    // A value outside the enum must queue nothing, which is why three calls leave two alerts.
    Mostrar_Alerta(a, "T", "M", static_cast<TTipoAlertas>(7), 1000); // not a kind: nothing
    ASSERT_EQ(a.list.size(), 2u);
    EXPECT_EQ(a.list[0].icon, "info");
    EXPECT_EQ(a.list[0].title, "Sucesso");
    EXPECT_EQ(a.list[0].text, "O voto foi registrado com sucesso");
    EXPECT_EQ(a.list[0].timer, 5000);
    EXPECT_EQ(a.list[0].confirmButtonText, "OK");
    EXPECT_FALSE(a.list[0].showCancelButton);
    EXPECT_EQ(a.list[1].icon, "question");
    // The question has a cancel button; the information alert above has none.
    EXPECT_TRUE(a.list[1].showCancelButton);
    EXPECT_EQ(a.list[1].cancelButtonText, "Cancelar");
    const std::pair<TTipoAlertas, const char*> icons[] = {{TTipoAlertas::Sucesso, "success"},
                                                          {TTipoAlertas::Erro, "error"},
                                                          {TTipoAlertas::Aviso, "warning"}};
    for (auto [kind, icon] : icons) {
        // A fresh sink for each kind, so entry 0 is the alert just queued.
        Alerts one;
        Mostrar_Alerta(one, "t", "m", kind, 5000);
        ASSERT_EQ(one.list.size(), 1u);
        EXPECT_EQ(one.list[0].icon, icon);
    }
}
