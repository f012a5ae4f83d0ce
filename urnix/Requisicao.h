#pragma once
// What a request says of its client, believed only as far as it can be: the forwarded
// headers count only from a configured proxy.
#include "ConfigServidor.h"

#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

// The client's address: the peer's, or the last X-Forwarded-For entry (the one our proxy
// added) when the peer is a trusted proxy.
std::string EnderecoCliente(const httplib::Request& req, const TConfigServidor& config);
// Whether the browser reached us over TLS: our own, or a trusted proxy's that says so.
bool Seguro(const httplib::Request& req, const TConfigServidor& config, bool tls);
// Whether the request's Origin is the page's own (scheme and Host).
bool MesmaOrigem(const httplib::Request& req, bool seguro);
// Whether the body is declared JSON.
bool CorpoJson(const httplib::Request& req);
// The headers every answer carries.
void CabecalhosSeguranca(httplib::Response& res, bool seguro);
