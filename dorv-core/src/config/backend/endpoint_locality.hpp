// dorv_core::config::backend — whether an inference endpoint lies on this machine, a private
// network or a domain the operator owns.
//
// The owned host suffixes are a set-once cell: the first list offered stays for the life of the
// process (readers before that see none). A host is local when it is "localhost", an IPv4
// loopback, private, link-local or unspecified address, the IPv6 loopback or unspecified address,
// a name under .localhost, .local, .lan, .lab, .internal, .home.arpa or .test, empty, a single
// label, an IPv6 unique-local or link-local address, or a name below an owned suffix. Endpoints
// are parsed as WHATWG URLs and judged by their serialised host; no lock is taken.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv_core::config::backend {

// Trims, lower-cases (full Unicode lower-casing), drops empty entries, maps each to its ASCII
// form as URL hosts are mapped (IDNA; an entry that is no valid host is dropped), gives each a
// leading "." and offers the list to the owned-suffix cell (ignored when the cell is already set).
void normalise_owned_suffixes(std::vector<std::string> suffixes);

bool host_is_local(std::string_view host);
bool endpoint_host_is_local(std::optional<std::string_view> endpoint);

}  // namespace dorv_core::config::backend
