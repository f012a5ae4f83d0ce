#include "ConfigFila.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {
const QString kSecao = QStringLiteral("Fila");
const QString kRecusas = QStringLiteral("Recusas até desistir");
const QString kTamanho = QStringLiteral("Tamanho máximo do anexo (MB)");
const QString kPasta = QStringLiteral("Pasta dos anexos");
const QString kInstancia = QStringLiteral("Instância");
const QString kReserva = QStringLiteral("Reserva da linha (segundos)");

QString Mb(qint64 bytes) {
    return QLocale(QLocale::Portuguese, QLocale::Brazil)
        .toString(double(bytes) / (1 << 20), 'f', 1);
}
} // namespace

TConfigFila TConfigFila::Ler(const QString& iniPath) {
    TConfigFila c;
    IniFile ini(iniPath);
    auto number = [&](const QString& key, qint64 def) { return ini.ReadCount(kSecao, key, def); };
    c.RecusasAteDesistir = int(std::clamp<qint64>(number(kRecusas, c.RecusasAteDesistir), 0, 1000));
    const qint64 mb = number(kTamanho, c.TamanhoMaximoAnexo >> 20);
    c.TamanhoMaximoAnexo = mb > 0 && mb < (qint64(1) << 20) ? mb << 20 : c.TamanhoMaximoAnexo;
    c.Instancia = int(std::clamp<qint64>(number(kInstancia, c.Instancia), 1, 999));
    c.ReservaSegundos = int(std::clamp<qint64>(number(kReserva, c.ReservaSegundos), 5, 3600));
    if (!ini.ValueExists(kSecao, kPasta)) ini.WriteString(kSecao, kPasta, QString());
    c.PastaAnexos = ini.ReadString(kSecao, kPasta, QString()).trimmed();
    return c;
}

QString TConfigFila::ProblemaDoArquivo(const QString& caminho) const {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path path(caminho.toStdU16String());
    // Follows links: what counts is what would be read.
    const fs::file_status st = fs::status(path, ec);
    if (ec || st.type() == fs::file_type::not_found)
        return QStringLiteral("arquivo não encontrado (%1)").arg(caminho);
    if (st.type() != fs::file_type::regular)
        return QStringLiteral("não é um arquivo comum (%1)").arg(caminho);
    const auto size = fs::file_size(path, ec);
    if (ec) return QStringLiteral("arquivo não pode ser lido (%1)").arg(caminho);
    if (qint64(size) > TamanhoMaximoAnexo)
        return QStringLiteral("arquivo de %1 MB acima do limite de %2 MB (%3)")
            .arg(Mb(qint64(size)), Mb(TamanhoMaximoAnexo), caminho);
    if (!PastaAnexos.isEmpty()) {
        const QString real = QFileInfo(caminho).canonicalFilePath();
        QString pasta = QFileInfo(PastaAnexos).canonicalFilePath();
        if (pasta.isEmpty())
            return QStringLiteral("a pasta dos anexos %1 não existe").arg(PastaAnexos);
        if (!pasta.endsWith(u'/')) pasta += u'/';
        if (real.isEmpty() || !real.startsWith(pasta))
            return QStringLiteral("arquivo fora da pasta dos anexos %1 (%2)")
                .arg(PastaAnexos, caminho);
    }
    if (!QFileInfo(caminho).isReadable())
        return QStringLiteral("arquivo não pode ser lido (%1)").arg(caminho);
    return {};
}
