/*
 * Gathers the closing figures of a vote from the database into one TRelatorio and renders that
 * structure as semicolon-separated text or as a one-page PDF. LevantarRelatorio comes first and
 * does all the querying; the renderers and the file name work from the filled structure alone, so
 * they agree on figures and time. For the PDF, cairo writes its bytes into a string while Draw
 * moves down the page, adding the height each block returns to a running y.
 */
#include "Relatorio.h"

#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME
#include <soci/soci.h>

#include <algorithm>
#include <map>
#include <cairo-pdf.h>
#include <cairo.h>
#include <memory>
#include <pango/pangocairo.h>
#include <stdexcept>

namespace {
// Strips trailing blanks only. An operator name made of blanks comes back empty, which
// NomeOperador then shows as the shared access code.
std::string Trim(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// "2026-12-17 14:05:09.1230" as "17/12/2026 14:05:09".
std::string Brasil(const std::string& ts) {
    // Cuts at fixed positions, so the text must have the full "YYYY-MM-DD hh:mm:ss" shape; the
    // fraction of a second is dropped.
    return ts.substr(8, 2) + "/" + ts.substr(5, 2) + "/" + ts.substr(0, 4) + " " + ts.substr(11, 8);
}
// Days since 1970-01-01 of "YYYY-MM-DD" (the civil calendar), and back.
long long Dias(const std::string& d) {
    long long y = std::stoll(d.substr(0, 4));
    const unsigned m = unsigned(std::stoi(d.substr(5, 2))),
                   day = unsigned(std::stoi(d.substr(8, 2)));
    // Years are counted from March, which puts the leap day at the year's end. January and
    // February therefore belong to the year before, as months 10 and 11.
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is shifted by 399 first to round down to
    // its 400-year era.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 is the day number of 1970-01-01 in this count. For
    // 2026-12-17: era 5, yoe 26, doy 291, doe 9787, so 730485 + 9787 - 719468 = 20804.
    return era * 146097 + long(doe) - 719468;
}

// Takes hours since 1970 and undoes Dias for the day part. Hour 20804 * 24 + 14 gives z 740272,
// doe 9787, doy 291, mp 9, and so "17/12 14h". The year is left out of the label.
std::string Rotulo(long long hora) {
    long long z = hora / 24 + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Taking out the leap days passed so far makes every year 365 days long, so that the division
    // gives the year of the era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
    const int h = int(hora % 24);
    auto two = [](unsigned v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
    return two(d) + "/" + two(m) + " " + two(unsigned(h)) + "h";
}

// Votes per hour: on each day with votes, every hour from its first vote's to its last one's,
// those without votes too.
std::vector<TRelatorio::Hora> HorasDoDia(soci::session& sql) {
    std::map<long long, std::map<int, long long>> dias; // days since 1970 -> hour -> votes
    soci::rowset<soci::row> rs =
        (sql.prepare << "select cast(data_voto as varchar(10)), cast(extract(hour from "
                        "hora_voto) as integer), count(*) from urnix where data_voto is not "
                        "null group by 1, 2");
    for (const soci::row& row : rs) {
        // A vote with a date but no hour counts at hour 0. It may meet a real group for that hour,
        // so the counts are added, not assigned.
        const int h = row.get_indicator(1) == soci::i_null ? 0 : row.get<int>(1);
        dias[Dias(row.get<std::string>(0))][h] += row.get<long long>(2);
    }
    std::vector<TRelatorio::Hora> out;
    // Both maps are sorted, so the days come out in order and begin and rbegin are a day's first
    // and last hours. Votes at 9 and 12 give four entries, with 0 for 10 and 11. A day exists only
    // once an hour was stored in it, so horas is never empty.
    for (const auto& [dia, horas] : dias)
        for (int h = horas.begin()->first; h <= horas.rbegin()->first; ++h) {
            const auto it = horas.find(h);
            out.push_back({Rotulo(dia * 24 + h), it == horas.end() ? 0 : it->second});
        }
    return out;
}
} // namespace

std::string Decimos(long long tenths) {
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10);
}

TRelatorio LevantarRelatorio(soci::session& sql) {
    TRelatorio r;
    std::string agora;
    // The clock is read once for both the printed time and the file name's stamp, so the two
    // cannot differ. 24 characters hold the time with its four decimals.
    sql << "select cast(current_timestamp as varchar(24)) from rdb$database", soci::into(agora);
    r.geradoEm = Brasil(agora);
    r.carimbo = agora.substr(0, 4) + agora.substr(5, 2) + agora.substr(8, 2) + "-" +
                agora.substr(11, 2) + agora.substr(14, 2) + agora.substr(17, 2);
    // Members are counted, not rows, since one may have several. The case yields null for a row
    // without a vote date, and count skips nulls, so a member counts as voted once any row has a
    // date.
    sql << "select count(distinct cod_associado), count(distinct case when data_voto is not "
           "null then cod_associado end) from urnix",
        soci::into(r.aptos), soci::into(r.votos);
    r.porHora = HorasDoDia(sql);
    {
        // Null and empty operator names fall into one group, that of the shared access code.
        soci::rowset<soci::row> rs =
            (sql.prepare << "select coalesce(operador, ''), "
                            "sum(case when acao = 'voto' then 1 else 0 end), "
                            "sum(case when acao = 'voto recusado' then 1 else 0 end) "
                            "from urnix_auditoria where acao in ('voto', 'voto recusado') "
                            "group by 1 order by 1");
        for (const soci::row& row : rs)
            r.porOperador.push_back(
                {Trim(row.get<std::string>(0)), row.get<long long>(1), row.get<long long>(2)});
    }
    // The stored value can be null, and SOCI throws on a null read without an indicator.
    soci::indicator ind = soci::i_ok;
    sql << "select posicao, valor from urnix_cadeia where id = 1", soci::into(r.linhasTrilha),
        soci::into(r.ultimoValor, ind);
    if (ind == soci::i_null) r.ultimoValor.clear();
    sql << "select count(*) from urnix_auditoria where posicao is null",
        soci::into(r.naoEncadeadas);
    return r;
}

namespace {
// A text cell: quoted when it holds the separator, a quote or a line break; one a spreadsheet
// would take as a formula (=, +, -, @, a tab or a carriage return first) starts with ' instead.
std::string CsvField(std::string v) {
    // The apostrophe goes in before the quoting, so it ends up inside the quotes: =a;b becomes
    // "'=a;b".
    if (!v.empty() && std::string("=+-@\t\r").find(v.front()) != std::string::npos) v = "'" + v;
    if (v.find_first_of(";\"\r\n") == std::string::npos) return v;
    std::string q = "\"";
    for (char c : v)
        q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

std::string NomeOperador(const std::string& nome) {
    return nome.empty() ? "(código de acesso comum)" : nome;
}
} // namespace

std::string RelatorioCsv(const TRelatorio& r) {
    // Sections are parted by blank lines and differ in their number of columns. With a semicolon
    // as separator, the decimal comma in a turnout such as 12,5 stays inside its field.
    std::string out = "Relatório da votação;gerado em;" + r.geradoEm + "\r\n";
    out += "Aptos a votar;" + std::to_string(r.aptos) + "\r\n";
    out += "Votos;" + std::to_string(r.votos) + "\r\n";
    out += "Comparecimento (%);" + Decimos(r.ComparecimentoDecimos()) + "\r\n";
    out += "\r\nHora;Votos\r\n";
    for (const auto& h : r.porHora)
        out += h.rotulo + ";" + std::to_string(h.votos) + "\r\n";
    out += "\r\nOperador;Votos;Segundas tentativas recusadas\r\n";
    for (const auto& o : r.porOperador)
        out += CsvField(NomeOperador(o.nome)) + ";" + std::to_string(o.votos) + ";" +
               std::to_string(o.recusas) + "\r\n";
    out += "\r\nTrilha de auditoria;linhas;" + std::to_string(r.linhasTrilha) + "\r\n";
    out += "Trilha de auditoria;último valor;" + r.ultimoValor + "\r\n";
    out += "Trilha de auditoria;linhas ainda não encadeadas;" + std::to_string(r.naoEncadeadas) +
           "\r\n";
    return out;
}

std::string NomeRelatorio(const TRelatorio& r, const std::string& ext) {
    return "relatorio-" + r.carimbo + ext;
}

namespace {
const double kPageW = 595, kPageH = 842, kMargin = 50; // A4 in points

// Writes text at (x, y) with the font given; answers the text's height.
double Text(cairo_t* cr, double x, double y, const std::string& text, const char* font,
            double width = kPageW - 2 * kMargin) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* desc = pango_font_description_from_string(font);
    pango_layout_set_font_description(layout, desc);
    // Pango measures in units of 1/PANGO_SCALE point, hence the factor here and the division at
    // the end. Text wider than this wraps and makes the returned height grow.
    pango_layout_set_width(layout, int(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_text(layout, text.c_str(), int(text.size()));
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    // The layout keeps its own copy of the description, so both are released here, once per call.
    pango_font_description_free(desc);
    g_object_unref(layout);
    return double(h) / PANGO_SCALE;
}

// Votes per hour as bars, the count above each and the hour below.
double Chart(cairo_t* cr, double y, const TRelatorio& r) {
    const double h = 160, w = kPageW - 2 * kMargin;
    if (r.porHora.empty()) return Text(cr, kMargin, y, "Nenhum voto registrado.", "DejaVu Sans 10");
    // Starts at 1 so that the bar height never divides by zero.
    long long max = 1;
    for (const auto& b : r.porHora)
        max = std::max(max, b.votos);
    const size_t n = r.porHora.size();
    // Five hours give slots of 99 points and bars capped at 40; 33 hours give slots of 15 and bars
    // of 10.5.
    const double slot = w / double(n), bar = std::min(40.0, slot * 0.7);
    cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
    cairo_set_line_width(cr, 0.8);
    cairo_move_to(cr, kMargin, y + h);
    cairo_line_to(cr, kMargin + w, y + h);
    cairo_stroke(cr);
    for (size_t i = 0; i < n; ++i) {
        // 16 points stay free for the count above the tallest bar, which is thus 144 high. With a
        // maximum of 60, 30 votes give 72.
        const double bh = (h - 16) * double(r.porHora[i].votos) / double(max);
        const double x = kMargin + slot * double(i) + (slot - bar) / 2;
        // Set again for each bar, because the labels of the previous one switched the colour to
        // black.
        cairo_set_source_rgb(cr, 0.118, 0.435, 0.851); // the page's button blue
        cairo_rectangle(cr, x, y + h - bh, bar, bh);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        Text(cr, x - 6, y + h - bh - 13, std::to_string(r.porHora[i].votos), "DejaVu Sans 7",
             bar + 12);
        // Keeps the hour labels to 16 at most: 40 hours give a step of 3, so hours 0, 3, 6 and so
        // on are labelled. Every bar still shows its count.
        if (n <= 16 || i % ((n + 15) / 16) == 0)
            Text(cr, x - 8, y + h + 3, r.porHora[i].rotulo, "DejaVu Sans 6", bar + 16);
    }
    return h + 24;
}

double Operators(cairo_t* cr, double y, const TRelatorio& r) {
    const double start = y;
    const double cols[] = {kMargin, kMargin + 220, kMargin + 285};
    Text(cr, cols[0], y, "Operador", "DejaVu Sans Bold 10");
    Text(cr, cols[1], y, "Votos", "DejaVu Sans Bold 10");
    Text(cr, cols[2], y, "Segundas tentativas recusadas", "DejaVu Sans Bold 10");
    y += 16;
    for (const auto& o : r.porOperador) {
        // The limit, 682, is where Draw puts the box at the earliest. Operators beyond it are left
        // to the CSV, which lists them all.
        if (y > kPageH - 160) {
            Text(cr, cols[0], y, "(continua no CSV)", "DejaVu Sans Oblique 9");
            return y + 14 - start;
        }
        Text(cr, cols[0], y, NomeOperador(o.nome), "DejaVu Sans 10", 215);
        Text(cr, cols[1], y, std::to_string(o.votos), "DejaVu Sans 10", 60);
        Text(cr, cols[2], y, std::to_string(o.recusas), "DejaVu Sans 10", 210);
        y += 15;
    }
    if (r.porOperador.empty())
        y += Text(cr, cols[0], y, "Nenhum voto registrado.", "DejaVu Sans 10");
    return y - start;
}

// Cairo hands over the PDF in pieces. They are appended by length because the bytes are binary and
// may include zeros.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

void Draw(cairo_t* cr, const TRelatorio& r) {
    double y = kMargin;
    cairo_set_source_rgb(cr, 0, 0, 0);
    y += Text(cr, kMargin, y, "KelmoWeb - Voto Online", "DejaVu Sans 10");
    y += Text(cr, kMargin, y, "Relatório de fechamento da votação", "DejaVu Sans Bold 18") + 4;
    y += Text(cr, kMargin, y, "Gerado em " + r.geradoEm + " (relógio do banco de dados)",
              "DejaVu Sans 10") +
         16;
    const std::string totals = "Aptos a votar: " + std::to_string(r.aptos) +
                               "     Votos: " + std::to_string(r.votos) +
                               "     Comparecimento: " + Decimos(r.ComparecimentoDecimos()) + "%";
    y += Text(cr, kMargin, y, totals, "DejaVu Sans Bold 12") + 18;
    y += Text(cr, kMargin, y, "Votos por hora", "DejaVu Sans Bold 12") + 6;
    y += Chart(cr, y, r) + 14;
    y +=
        Text(cr, kMargin, y, "Votos e segundas tentativas por operador", "DejaVu Sans Bold 12") + 6;
    y += Operators(cr, y, r) + 16;
    // The fingerprint, boxed, to be written down at the close.
    const double boxTop = std::max(y, kPageH - kMargin - 110);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, kMargin, boxTop, kPageW - 2 * kMargin, 100);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    double by = boxTop + 8;
    by += Text(cr, kMargin + 10, by, "Trilha de auditoria: anote estes valores fora do sistema",
               "DejaVu Sans Bold 10") +
          4;
    by += Text(cr, kMargin + 10, by,
               "Linhas encadeadas: " + std::to_string(r.linhasTrilha) +
                   (r.naoEncadeadas
                        ? "   (ainda não encadeadas: " + std::to_string(r.naoEncadeadas) + ")"
                        : std::string()),
               "DejaVu Sans 10") +
          4;
    const std::string v = r.ultimoValor.empty() ? "(trilha vazia)" : r.ultimoValor;
    // A value over 32 characters is split in two, so 64 print as two rows of 32. The 14 blanks
    // match the width of the label in the monospaced font and align the rows.
    Text(cr, kMargin + 10, by,
         "Último valor: " + v.substr(0, 32) +
             (v.size() > 32 ? "\n              " + v.substr(32) : ""),
         "DejaVu Sans Mono 10");
}
} // namespace

std::string RelatorioPdf(const TRelatorio& r) {
    std::string pdf;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(Append, &pdf, kPageW, kPageH);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE,
                                   "Relatório de fechamento da votação");
    cairo_t* cr = cairo_create(surface);
    Draw(cr, r);
    cairo_show_page(cr);
    // Cairo keeps the first error and ignores later drawing, so one check after Draw covers it
    // all. The status must be read before the context is destroyed.
    const cairo_status_t drawn = cairo_status(cr);
    cairo_destroy(cr);
    // Finishing writes the rest of the document through Append, so pdf is complete only after this
    // call, and a failure in it shows in the surface's status.
    cairo_surface_finish(surface);
    const cairo_status_t finished = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    // Both objects are already released when this throws. A drawing error is reported ahead of one
    // from finishing.
    if (drawn != CAIRO_STATUS_SUCCESS || finished != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(
            std::string("relatório não desenhado: ") +
            cairo_status_to_string(drawn != CAIRO_STATUS_SUCCESS ? drawn : finished));
    return pdf;
}
