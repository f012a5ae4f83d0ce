/*
 * Builds complete HTML documents as strings and keeps no state between calls. The two notices
 * share one frame, Aviso, which supplies the style and the layout around their fixed text. The
 * session's page carries one empty element as its body, with the settings in a JSON block placed
 * ahead of the deferred client script. Text that comes in from the caller is escaped on the way
 * into the markup.
 */
#include "Paginas.h"

// Works in one pass over the input, so the ampersands it writes are not escaped again: a<b&c
// becomes a&lt;b&amp;c. The apostrophe stays as it is, so put the result in text or in
// double-quoted attributes.
std::string HtmlEscape(const std::string& s) {
    std::string o;
    for (char c : s) {
        switch (c) {
        case '&':
            o += "&amp;";
            break;
        case '<':
            o += "&lt;";
            break;
        case '>':
            o += "&gt;";
            break;
        case '"':
            o += "&quot;";
            break;
        default:
            o += c;
        }
    }
    return o;
}

namespace {
const char* kHead = "<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\">\n"
                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1, "
                    "maximum-scale=1\">\n";

// A short notice on the screen's sky blue, readable on a phone.
std::string Aviso(const std::string& title, const std::string& heading, const std::string& body) {
    // Title is escaped here, but heading and body go in as markup, so the callers pass fixed text
    // that is already valid HTML.
    return kHead + std::string("<title>") + HtmlEscape(title) +
           "</title>\n<style>body{margin:0;background:#A6CAF0;font-family:Arial,Helvetica,"
           "sans-serif;color:#000}main{max-width:320px;margin:0 auto;padding:24px 16px}"
           "h1{font-size:22px}p{font-size:16px;line-height:1.4}code{background:#fff;"
           "padding:2px 4px}</style>\n</head><body><main><h1>" +
           heading + "</h1>" + body + "</main></body></html>\n";
}
} // namespace

std::string PaginaPrincipal(const std::string& title, const std::vector<std::string>& styles,
                            const std::string& configJson) {
    std::string links;
    for (const auto& f : styles)
        links += "<link rel=\"stylesheet\" href=\"" + HtmlEscape(f) + "\">\n";
    // The settings travel as data the page reads, never as script.
    std::string cfg;
    for (char c : configJson)
        cfg += c == '<' ? std::string("\\u003c") : std::string(1, c);
    // Order matters for the cascade: at equal specificity a rule in urnix.css wins over the custom
    // style files and the alert library, as it is linked last.
    return kHead + std::string("<title>") + HtmlEscape(title) + "</title>\n" + links +
           "<link rel=\"stylesheet\" href=\"/vendor/sweetalert2/sweetalert2.min.css\">\n"
           "<link rel=\"stylesheet\" href=\"/urnix/urnix.css\">\n"
           "<script src=\"/vendor/sweetalert2/sweetalert2.all.min.js\"></script>\n"
           "<script id=\"urnix-config\" type=\"application/json\">" +
           cfg +
           "</script>\n"
           "<script src=\"/urnix/client.js\" defer></script>\n"
           "</head><body><div id=\"urnix-root\"></div></body></html>\n";
}

std::string PaginaAguardandoCodigo(const std::string& title) {
    return Aviso(title, "Urnix aguarda o código de acesso",
                 "<p>Nenhum código de acesso dos operadores foi definido, e sem ele a votação "
                 "não abre.</p><p>No servidor, o administrador define o código com</p>"
                 "<p><code>urnix --definir-codigo-acesso</code></p>"
                 "<p>que lê o código da entrada padrão. Depois, recarregue esta página.</p>");
}

std::string PaginaOcupado(const std::string& title) {
    return Aviso(title, "Servidor ocupado",
                 "<p>O servidor atende o máximo de sessões agora.</p>"
                 "<p>Tente de novo em alguns minutos.</p>");
}
