#pragma once

#include "httpserver.h"
#include "requestrate.h"
#include "store/portalusers.h"

#include <optional>

class CallStore;

// The door of every route under /api/ for programs: a request carrying `Authorization: Bearer`
// with one of the store's API tokens acts as the token's login, with its scope and mask, within
// [Web] apiRequestsPerMinute; no cookie goes with it, so no CSRF token either. A token is never
// taken from the URL, where logs and browser histories keep it. First uses and refusals go to
// the audit; an address sending bad tokens is slowed down as a guessed password is.
class ApiGate
{
public:
    static constexpr int kBadTokensPerMinute = 10; // from one address
    // Longer than any token: an Authorization header past this is not read.
    static constexpr qsizetype kLongestCredentials = 512;

    explicit ApiGate(int requestsPerMinute);

    static bool isFor(const HttpRequest &request) { return request.path.startsWith(u"/api/"); }

    struct Admission
    {
        std::optional<PortalUser> user; // set: let in as this login
        HttpResponse refusal;           // otherwise
    };
    // How a request of the API is let in, or none when it carries no token at all: a browser's
    // session cookie then decides.
    std::optional<Admission> admit(const HttpRequest &request, CallStore &store);

    // The JSON answer of a refusal: {"erro": why}.
    static HttpResponse refusal(int status, const QString &why);

private:
    Admission refused(const HttpRequest &request, CallStore &store, int status, const QString &why,
                      const QString &login, const QString &details);

    RequestRate m_perToken;
    RequestRate m_badTokens; // by address
};
