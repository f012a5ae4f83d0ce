#include "ConfigFila.h"
#include "platform/IniFile.h"

#include <algorithm>

namespace {
const QString kSecao = QStringLiteral("Fila");
const QString kRecusas = QStringLiteral("Recusas até desistir");
const QString kTamanho = QStringLiteral("Tamanho máximo do anexo (MB)");
const QString kPasta = QStringLiteral("Pasta dos anexos");
const QString kTexto = QStringLiteral("Tamanho máximo do texto");
const QString kInstancia = QStringLiteral("Instância");
const QString kReserva = QStringLiteral("Reserva da linha (segundos)");
const QString kSemSinal = QStringLiteral("Sem sinal até outro Mensor assumir (segundos)");
const QString kPorHora = QStringLiteral("Máximo por hora");
const QString kPorDia = QStringLiteral("Máximo por dia");
const QString kNovos = QStringLiteral("Novos contatos por dia");
const QString kPausa = QStringLiteral("Pausa do envio (segundos)");
const QString kPausaNovos = QStringLiteral("Pausa de novos contatos (h)");
const QString kReservaNovos = QStringLiteral("Reserva de novos contatos (%)");

} // namespace

TConfigFila TConfigFila::Ler(const QString& iniPath) {
    TConfigFila c;
    IniFile ini(iniPath);
    auto number = [&](const QString& key, qint64 def) { return ini.ReadCount(kSecao, key, def); };
    c.RecusasAteDesistir = int(std::clamp<qint64>(number(kRecusas, c.RecusasAteDesistir), 0, 1000));
    const qint64 mb = number(kTamanho, c.TamanhoMaximoAnexo >> 20);
    c.TamanhoMaximoAnexo = mb > 0 && mb < (qint64(1) << 20) ? mb << 20 : c.TamanhoMaximoAnexo;
    c.TamanhoMaximoTexto =
        int(std::clamp<qint64>(number(kTexto, c.TamanhoMaximoTexto), 1, 10 * 1000 * 1000));
    c.Instancia = int(std::clamp<qint64>(number(kInstancia, c.Instancia), 1, 999));
    c.ReservaSegundos = int(std::clamp<qint64>(number(kReserva, c.ReservaSegundos), 5, 3600));
    c.SemSinalSegundos = int(std::clamp<qint64>(number(kSemSinal, c.SemSinalSegundos), 4, 3600));
    auto limite = [&](const QString& key) {
        return int(std::clamp<qint64>(number(key, 0), 0, 1000 * 1000));
    };
    c.Limites = {limite(kPorHora), limite(kPorDia), limite(kNovos)};
    c.PausaEnvioSegundos =
        int(std::clamp<qint64>(number(kPausa, c.PausaEnvioSegundos), 1, 30 * 60));
    c.PausaNovosHoras = int(std::clamp<qint64>(number(kPausaNovos, c.PausaNovosHoras), 1, 24 * 30));
    c.ReservaNovos = int(std::clamp<qint64>(number(kReservaNovos, c.ReservaNovos), 0, 100));
    if (!ini.ValueExists(kSecao, kPasta)) ini.WriteString(kSecao, kPasta, QString());
    c.PastaAnexos = ini.ReadString(kSecao, kPasta, QString()).trimmed();
    return c;
}
