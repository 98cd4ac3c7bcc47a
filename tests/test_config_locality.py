"""Endpoint locality: the host table, generated endpoints against Python's ipaddress and the
WHATWG parser ada-url, and the owned suffixes a resolve publishes (once per process)."""
import ipaddress
import json

import ada_url
import pytest
from hypothesis import given, settings, strategies as st

import _dorv_testhooks as hooks
from config_env import run, write

LOCAL = ["127.0.0.1", "10.1.2.3", "172.16.0.1", "172.31.255.255", "192.168.1.10", "169.254.0.1", "0.0.0.0", "::1", "::",
         "[::1]", "LOCALHOST", "localhost", "", "fd12:3456::1", "fe80::1", "printer", "box.local", "x.lan", "a.lab",
         "svc.internal", "h.home.arpa", "t.test", "x.localhost", "[fd00::1]"]
NOT_LOCAL = ["172.32.0.1", "192.169.0.1", "8.8.8.8", "2001:db8::1", "::ffff:127.0.0.1", "example.com", "mylan.com",
             "x.mytest", "a.b", "lan.com", "local.host"]


@pytest.mark.parametrize("host", LOCAL)
def test_local_hosts(host):
    assert hooks.config_host_is_local(host)


@pytest.mark.parametrize("host", NOT_LOCAL)
def test_hosts_that_are_not_local(host):
    assert not hooks.config_host_is_local(host)


@pytest.mark.parametrize("endpoint,local", [
    ("http://127.1:8000/x", True), ("http://127.0.0.1", True), ("http://LOCALHOST:1/v1", True),
    ("https://[::1]:8443/", True), ("http://0x7f.1/", True), ("http://8.8.8.8:80/", False), ("", False),
    ("not a url", False), ("mailto:someone", False), ("http://example.com:11434/api", False), (None, False)])
def test_endpoints(endpoint, local):
    assert hooks.config_endpoint_is_local(endpoint) is local


def reference_is_local(host):
    """The classification, written over Python's ipaddress."""
    h = host.strip("[]").lower()
    if h in ("localhost", "0.0.0.0", ""):
        return True
    try:
        ip = ipaddress.ip_address(h)
    except ValueError:
        ip = None
    if isinstance(ip, ipaddress.IPv4Address):
        return (ip in ipaddress.ip_network("10.0.0.0/8") or ip in ipaddress.ip_network("127.0.0.0/8")
                or ip in ipaddress.ip_network("172.16.0.0/12") or ip in ipaddress.ip_network("192.168.0.0/16")
                or ip in ipaddress.ip_network("169.254.0.0/16") or ip == ipaddress.IPv4Address("0.0.0.0"))
    if isinstance(ip, ipaddress.IPv6Address):
        return (ip in (ipaddress.IPv6Address("::"), ipaddress.IPv6Address("::1"))
                or ip in ipaddress.ip_network("fc00::/7") or ip in ipaddress.ip_network("fe80::/10"))
    if any(h.endswith(s) for s in (".localhost", ".local", ".lan", ".lab", ".internal", ".home.arpa", ".test")):
        return True
    return "." not in h and ":" not in h


octet = st.integers(0, 255)
ipv4 = st.tuples(octet, octet, octet, octet)
special = st.sampled_from([(10,), (127,), (172, 16), (172, 31), (172, 32), (192, 168), (192, 169), (169, 254), (0, 0, 0, 0)])


@st.composite
def ipv4_hosts(draw):
    a = list(draw(ipv4))
    prefix = draw(st.one_of(st.none(), special))
    if prefix:
        a[:len(prefix)] = prefix
    n = int.from_bytes(bytes(a), "big")
    form = draw(st.sampled_from(["dotted", "decimal", "hex", "short"]))
    text = {"dotted": ".".join(map(str, a)), "decimal": str(n), "hex": hex(n),
            "short": f"{a[0]}.{(a[1] << 16) | (a[2] << 8) | a[3]}"}[form]
    return text


@st.composite
def ipv6_hosts(draw):
    first = draw(st.sampled_from([0xfc00, 0xfd12, 0xfe80, 0xfebf, 0xfec0, 0x2001, 0, 0xffff]))
    rest = draw(st.lists(st.integers(0, 0xffff), min_size=7, max_size=7))
    if draw(st.booleans()):
        rest = [0] * 7
    groups = [first, *rest]
    return "[" + str(ipaddress.IPv6Address(int("".join(f"{g:04x}" for g in groups), 16))).upper() + "]"


names = st.from_regex(r"[a-zA-Z0-9-]{1,10}(\.[a-zA-Z0-9-]{1,10}){0,2}(\.(local|lan|lab|internal|test|com|home\.arpa))?",
                      fullmatch=True)


@settings(max_examples=300)
@given(host=st.one_of(ipv4_hosts(), ipv6_hosts(), names), port=st.one_of(st.none(), st.integers(1, 65535)),
       path=st.sampled_from(["", "/", "/v1/chat", "/api?x=1#f"]), scheme=st.sampled_from(["http", "https"]))
def test_generated_endpoints_against_ipaddress_and_ada(host, port, path, scheme):
    endpoint = f"{scheme}://{host}" + (f":{port}" if port else "") + path
    try:
        parsed = ada_url.URL(endpoint)
    except ValueError:
        assert hooks.config_endpoint_is_local(endpoint) is False
        return
    assert hooks.config_endpoint_is_local(endpoint) is reference_is_local(parsed.hostname)


SUFFIX_ROWS = """
import json, os, sys, _dorv_testhooks as h
cfg = os.path.join(os.environ["HOME"], ".dorv", "config.toml")
out = []
for suffixes in json.loads(sys.argv[1]):
    with open(cfg, "w") as f:
        f.write("[network]\\nowned_suffixes = " + json.dumps(suffixes) + "\\n")
    assert "error" not in json.loads(h.config_resolve())
    out.append({host: h.config_host_is_local(host) for host in json.loads(sys.argv[2])})
print(json.dumps(out))
"""


def owned(tmp_path, resolves, hosts):
    write(tmp_path / "home" / ".dorv" / "config.toml", "")
    p = run(SUFFIX_ROWS, tmp_path / "home", {"HOME": str(tmp_path / "home")}, args=[json.dumps(resolves), json.dumps(hosts)])
    assert p.returncode == 0, p.stderr
    return json.loads(p.stdout)


def test_owned_suffixes_from_the_first_resolve_with_a_list(tmp_path):
    hosts = ["a.corp.example", "corp.example", "x.lab2.example.org", "a.other.example", "a.xn--bcher-kva.example"]
    out = owned(tmp_path, [[], ["  Corp.EXAMPLE ", "", "lab2.example.org", "BÜCHER.example"], ["other.example"]], hosts)
    assert out[0] == dict.fromkeys(hosts, False)
    assert out[1] == {"a.corp.example": True, "corp.example": False, "x.lab2.example.org": True,
                      "a.other.example": False, "a.xn--bcher-kva.example": True}
    assert out[2] == out[1]


def test_blank_first_list_publishes_an_empty_list_for_good(tmp_path):
    out = owned(tmp_path, [[" ", ""], ["corp.example"]], ["a.corp.example"])
    assert out == [{"a.corp.example": False}, {"a.corp.example": False}]


def test_unicode_suffix_matches_the_endpoint_ada_serialises(tmp_path):
    code = SUFFIX_ROWS.replace("h.config_host_is_local(host)", "h.config_endpoint_is_local(host)")
    write(tmp_path / "home" / ".dorv" / "config.toml", "")
    endpoint = "http://Gpu.Bücher.Example:8000/v1"
    assert ada_url.URL(endpoint).hostname == "gpu.xn--bcher-kva.example"
    p = run(code, tmp_path / "home", {"HOME": str(tmp_path / "home")}, args=[json.dumps([["bücher.example"]]),
                                                                             json.dumps([endpoint])])
    assert json.loads(p.stdout) == [{endpoint: True}]
