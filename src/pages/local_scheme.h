#pragma once

#include <string>
#include <string_view>

#include "core/config.h"
#include "pages/nonce.h"
#include "pages/page_store.h"
#include "platform/app.h"

namespace zv::pages {

// "<scheme>://localhost": the only origin of the local scheme.
std::string local_origin(std::string_view scheme);

// Answers one request of the local scheme from the compiled-in store: the
// page with fresh nonces and its content security policy, or status 500 with
// "asset not found: <path>".
platform::SchemeResponse serve_local(const core::ShellConfig& config,
                                     const platform::SchemeRequest& request);

// The same from any store, policy and nonce source.
platform::SchemeResponse serve_page(const PageStore& store, std::string_view policy,
                                    std::string_view origin, const platform::SchemeRequest& request,
                                    const NonceSource& nonces);

} // namespace zv::pages
