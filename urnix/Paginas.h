#pragma once
// The HTML documents Urnix serves: the page that builds the screens, and the two pages a
// browser gets when Urnix cannot open a session for it.
#include <string>
#include <vector>

std::string HtmlEscape(const std::string& s);
// The page of a session: the style files in order, the alert library, the page's script.
std::string PaginaPrincipal(const std::string& title, const std::vector<std::string>& styles,
                            const std::string& configJson);
// No access code is set: what the administrator does.
std::string PaginaAguardandoCodigo(const std::string& title);
// Too many sessions: try again later.
std::string PaginaOcupado(const std::string& title);
