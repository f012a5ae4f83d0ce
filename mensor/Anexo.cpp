#include "Anexo.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// Written for the Brazilian locale: 1572864 bytes gives "1,5".
QString Mb(qint64 bytes) {
    return QLocale(QLocale::Portuguese, QLocale::Brazil)
        .toString(double(bytes) / (1 << 20), 'f', 1);
}

// True for the folder itself and for what lies below it. The slash is added before the prefix test
// so that /srv/a holds /srv/a/x but not /srv/ab/x.
bool Dentro(const QString& real, const QString& pasta) {
    if (pasta.isEmpty()) return false;
    if (real == pasta) return true;
    return real.startsWith(pasta.endsWith(u'/') ? pasta : pasta + u'/');
}

#ifdef Q_OS_UNIX
// Closes the descriptor on every way out.
struct Descritor {
    // -1 is also what a failed open returns, so nothing is closed then; 0 is a valid descriptor.
    int fd = -1;
    ~Descritor() {
        if (fd >= 0) ::close(fd);
    }
};

// The path of what the descriptor holds, as the system has it now.
QString CaminhoReal(int fd, const QString& caminho) {
    char buf[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), buf, sizeof buf - 1);
    if (n > 0) return QFile::decodeName(QByteArray(buf, int(n)));
    // Without /proc: the path resolved now (weaker: a later swap of a folder goes unseen).
    return QFileInfo(caminho).canonicalFilePath();
}
#endif
} // namespace

TAnexos::TAnexos(qint64 tamanhoMaximo, const QString& pasta, const QStringList& proibidos)
    : FTamanhoMaximo(tamanhoMaximo), FPasta(pasta.trimmed()) {
    QStringList todos{QStringLiteral("/proc"), QStringLiteral("/sys"), QStringLiteral("/dev")};
    todos += proibidos;
    for (const QString& p : todos) {
        if (p.trimmed().isEmpty()) continue;
        QString limpo = QFileInfo(p).absoluteFilePath();
        // Dentro compares the folder itself without a final slash, so /a/b/ must become /a/b; a
        // lone / stays.
        while (limpo.size() > 1 && limpo.endsWith(u'/'))
            limpo.chop(1);
        FProibidos << limpo;
        // Ler compares resolved paths, so an entry reached through a link needs its target listed
        // as well. A missing entry resolves to nothing and keeps only its given form.
        const QString real = QFileInfo(limpo).canonicalFilePath();
        if (!real.isEmpty() && real != limpo) FProibidos << real;
    }
}

QString TAnexos::ProblemaDoLugar(const QString& real, const QString& caminho) const {
    if (real.isEmpty()) return QStringLiteral("arquivo não pode ser lido (%1)").arg(caminho);
    for (const QString& p : FProibidos)
        if (Dentro(real, p))
            return QStringLiteral("arquivo em %1, que o Mensor nunca envia (%2)").arg(p, caminho);
    // Blank, nothing is sent: any file this user may read (keys, the keyring, the browser's
    // cookies) would be a row away.
    if (FPasta.isEmpty())
        return QStringLiteral("arquivos não são enviados enquanto a \"Pasta dos anexos\" não for "
                              "definida nas configurações (%1)")
            .arg(caminho);
    const QString pasta = QFileInfo(FPasta).canonicalFilePath();
    if (pasta.isEmpty()) return QStringLiteral("a pasta dos anexos %1 não existe").arg(FPasta);
    if (!Dentro(real, pasta))
        return QStringLiteral("arquivo fora da pasta dos anexos %1 (%2)").arg(FPasta, caminho);
    return {};
}

#ifdef Q_OS_UNIX
TAnexoLido TAnexos::Ler(const QString& caminho) const {
    TAnexoLido r;
    Descritor d;
    // No link followed at the path, and a FIFO or a device does not wait for a peer.
    d.fd = ::open(QFile::encodeName(caminho).constData(),
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (d.fd < 0) {
        const int e = errno;
        if (caminho.isEmpty() || e == ENOENT || e == ENOTDIR)
            r.Erro = QStringLiteral("arquivo não encontrado (%1)").arg(caminho);
        else if (e == ELOOP)
            r.Erro = QStringLiteral("é um link simbólico, não um arquivo comum (%1)").arg(caminho);
        else
            r.Erro = QStringLiteral("arquivo não pode ser lido (%1)").arg(caminho);
        return r;
    }
    struct stat st {};
    if (::fstat(d.fd, &st) != 0) {
        r.Erro = QStringLiteral("arquivo não pode ser lido (%1)").arg(caminho);
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.Erro = QStringLiteral("não é um arquivo comum (%1)").arg(caminho);
        return r;
    }
    if (const QString p = ProblemaDoLugar(CaminhoReal(d.fd, caminho), caminho); !p.isEmpty()) {
        r.Erro = p;
        return r;
    }
    // Another name of a file never sent (a hard link) is refused too.
    for (const QString& p : FProibidos) {
        struct stat proibido {};
        if (::stat(QFile::encodeName(p).constData(), &proibido) == 0 && S_ISREG(proibido.st_mode) &&
            proibido.st_dev == st.st_dev && proibido.st_ino == st.st_ino) {
            r.Erro = QStringLiteral("arquivo em %1, que o Mensor nunca envia (%2)").arg(p, caminho);
            return r;
        }
    }
    const QString limite = QStringLiteral("arquivo de %1 MB acima do limite de %2 MB (%3)");
    if (qint64(st.st_size) > FTamanhoMaximo) {
        r.Erro = limite.arg(Mb(qint64(st.st_size)), Mb(FTamanhoMaximo), caminho);
        return r;
    }
    // Read whole from the descriptor, bounded also when the file grows meanwhile.
    r.Dados.resize(qsizetype(st.st_size) + 1);
    qint64 lidos = 0;
    while (lidos <= FTamanhoMaximo) {
        if (lidos == r.Dados.size())
            r.Dados.resize(qMin<qint64>(lidos * 2 + 1, FTamanhoMaximo + 1));
        const ssize_t n = ::read(d.fd, r.Dados.data() + lidos, size_t(r.Dados.size() - lidos));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r = {{}, QStringLiteral("arquivo não pode ser lido (%1)").arg(caminho)};
            return r;
        }
        if (n == 0) break;
        lidos += n;
    }
    if (lidos > FTamanhoMaximo) {
        r = {{}, limite.arg(Mb(lidos), Mb(FTamanhoMaximo), caminho)};
        return r;
    }
    r.Dados.resize(qsizetype(lidos));
    return r;
}
#else
// Other systems: the path is checked, then read; the kind and size come from the open file.
TAnexoLido TAnexos::Ler(const QString& caminho) const {
    TAnexoLido r;
    const QFileInfo info(caminho);
    if (caminho.isEmpty() || !info.exists())
        return {{}, QStringLiteral("arquivo não encontrado (%1)").arg(caminho)};
    if (info.isSymLink())
        return {{}, QStringLiteral("é um link simbólico, não um arquivo comum (%1)").arg(caminho)};
    if (!info.isFile()) return {{}, QStringLiteral("não é um arquivo comum (%1)").arg(caminho)};
    if (const QString p = ProblemaDoLugar(info.canonicalFilePath(), caminho); !p.isEmpty())
        return {{}, p};
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("arquivo não pode ser lido (%1)").arg(caminho)};
    r.Dados = f.read(FTamanhoMaximo + 1);
    if (r.Dados.size() > FTamanhoMaximo)
        return {{},
                QStringLiteral("arquivo de %1 MB acima do limite de %2 MB (%3)")
                    .arg(Mb(f.size()), Mb(FTamanhoMaximo), caminho)};
    return r;
}
#endif
