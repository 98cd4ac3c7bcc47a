"""Backends of a resolved configuration: the checks of names and destinations, the built-in
backend, the selection precedence and the command-line overlay (through a test hook that fills
the override slot in the same process)."""
import pytest

from config_env import hook_resolve, resolve, write

FAST4 = ["FAST", "STANDARD", "COMPLEX", "REVIEW"]


@pytest.fixture
def home(tmp_path):
    h = tmp_path / "home"
    (h / "work").mkdir(parents=True)
    return h


def resolve_text(home, text, extra_env=None):
    write(home / ".dorv" / "config.toml", text)
    return resolve(home / "work", {"HOME": str(home), **(extra_env or {})})


def backend(name, endpoint="http://127.0.0.1:9/", **more):
    lines = [f'[[backends]]\nname = "{name}"\n']
    if endpoint is not None:
        lines.append(f'endpoint = "{endpoint}"\n')
    lines += [f"{k} = {v}\n" for k, v in more.items()]
    return "".join(lines)


CHECK_ROWS = [
    (backend(" ") + backend("b"), "config error: backend #1 has no name — every [[backends]] entry needs a unique "
     "`name` (selection, overrides, and card bindings are name-based)"),
    (backend("a") + backend(""), "config error: backend #2 has no name — every [[backends]] entry needs a unique "
     "`name` (selection, overrides, and card bindings are name-based)"),
    (backend("a") + backend("a"), "config error: two backends share the name `a` — backend selection is name-based "
     "everywhere (default_backend, $DORV_PROVIDER, --backend-*, card bindings), so a duplicate can activate the wrong "
     "card; rename one"),
    (backend("a", model_path='"/m.gguf"'), "config error: backend `a` declares BOTH an endpoint and a model_path — a "
     "backend has ONE destination; remove one"),
    ('[[providers]]\nname = "\\t"\ncommand = "x"\ntiers = []\n', "config error: provider #1 has no name — every [[providers]] "
     "entry needs a unique `name` (selection is name-based)"),
    (backend("p") + '[[providers]]\nname = "p"\ncommand = "x"\ntiers = []\n[[providers]]\nname = "p"\ncommand = "y"\ntiers = []\n',
     "config error: two providers share the name `p` — provider selection is name-based ($DORV_PROVIDER, "
     "default_backend), so a duplicate can run the wrong one; rename one"),
]


@pytest.mark.parametrize("text,error", CHECK_ROWS)
def test_configured_backend_checks(home, text, error):
    assert resolve_text(home, text)["error"] == error


def test_names_are_untrimmed_and_backends_may_share_provider_names(home):
    out = resolve_text(home, backend(" a") + backend("a") + '[[providers]]\nname = "a"\ncommand = "x"\ntiers = []\n')
    assert [b[0] for b in out["backends"]] == [" a", "a"] and out["providers"] == ["a"]


@pytest.mark.parametrize("ollama_host,endpoint", [(None, "http://127.0.0.1:11434"), ("", "http://127.0.0.1:11434"),
                                                  ("http://127.0.0.1:7/x", "http://127.0.0.1:7/x")])
def test_built_in_backend(home, ollama_host, endpoint):
    env = {} if ollama_host is None else {"OLLAMA_HOST": ollama_host}
    out = resolve_text(home, 'default_tier_order = ["FAST"]\n', env)
    assert out["backends"] == [["ollama", endpoint, "llama3.1:8b", FAST4]]
    write(home / ".dorv" / "config.toml", 'default_tier_order = ["FAST"]\n')
    assert hook_resolve(home / "work", {"HOME": str(home), **env})["builtin_backend_only"] is True


def test_providers_alone_add_no_backend(home):
    write(home / ".dorv" / "config.toml", '[[providers]]\nname = "p"\ncommand = "x"\ntiers = []\n')
    out = hook_resolve(home / "work", {"HOME": str(home)})
    assert out["config"]["backends"] == [] and out["builtin_backend_only"] is False


def overlay(home, text, overrides, env=None):
    write(home / ".dorv" / "config.toml", text)
    return hook_resolve(home / "work", {"HOME": str(home), **(env or {})}, overrides)


def brief(out):
    return [(b["name"], b["endpoint"], b.get("model")) for b in out["config"]["backends"]]


THREE = backend("a") + backend("b", "http://127.0.0.1:8/", model='"m"', model_path='""') + backend("c")


def test_url_alone_over_three_backends(home):
    out = overlay(home, THREE, {"url": "http://127.0.0.1:5/"})
    assert brief(out) == [("cli", "http://127.0.0.1:5/", None)]
    assert out["config"]["default_backend"] == "cli" and out["builtin_backend_only"] is False
    assert out["config"]["backends"][0]["tiers"] == FAST4


def test_url_with_an_existing_name(home):
    out = overlay(home, THREE, {"url": "http://127.0.0.1:5/", "name": "b"})
    (b,) = out["config"]["backends"]
    assert (b["name"], b["endpoint"], b["model"], b.get("model_path")) == ("b", "http://127.0.0.1:5/", "m", None)
    assert out["config"]["default_backend"] == "b"


def test_model_alone_edits_the_default_backend(home):
    out = overlay(home, 'default_backend = "b"\n' + THREE, {"model": "new"})
    assert brief(out) == [("a", "http://127.0.0.1:9/", None), ("b", "http://127.0.0.1:8/", "new"),
                          ("c", "http://127.0.0.1:9/", None)]
    assert out["config"]["default_backend"] == "b"


AB = backend("A", kind='"openai"') + backend("B", kind='"openai"')


def test_kind_edit_that_changes_the_selection_fails_naming_the_target(home):
    out = overlay(home, AB, {"kind": "ollama"})
    assert out["error"] == ("config error: --backend-* would edit `A` (the currently selected backend), but the edit "
                            "changes which backend the shared precedence selects — name the target explicitly with "
                            "--backend-name")
    out = overlay(home, AB, {"kind": "ollama", "name": "A"})
    assert [b.get("kind") for b in out["config"]["backends"]] == ["ollama", "openai"]
    assert out["config"]["default_backend"] == "A"


def test_empty_override_set_is_no_set(home):
    out = overlay(home, THREE, {})
    assert [b["name"] for b in out["config"]["backends"]] == ["a", "b", "c"] and out["config"].get("default_backend") is None


PRECEDENCE_ROWS = [
    # configuration, environment, override set, expected error (None: the edited backend's name)
    (backend("ol", kind='"ollama"') + backend("oa", kind='"openai"'), {}, {"model": "x"}, "oa"),
    # The overlay judges the normalised view: a model path alone is an embedded destination.
    (backend("mp", None, model_path='"/m"', kind='"ollama"'), {}, {"model": "x"}, "mp"),
    (backend("x", None) + backend("y", None), {}, {"model": "x"},
     "config error: --backend-* has no backend to apply to — nothing configured is routable; name one with "
     "--backend-name or define one with --backend-url"),
    ('default_backend = "b"\n' + backend("b") + '[[providers]]\nname = "p"\ncommand = "x"\ntiers = []\n', {"DORV_PROVIDER": "p"},
     {"model": "x"},
     "config error: --backend-* would apply to the selected backend, but $DORV_PROVIDER/default_backend names `p`, "
     "which matches no configured backend (it may name a provider, which --backend-* cannot edit) — fix the selector "
     "or name a backend with --backend-name"),
    ('default_backend = "n"\n' + backend("n", None) + backend("m"), {}, {"model": "x"},
     "config error: --backend-* targets `n` (named by $DORV_PROVIDER or default_backend), which has neither an endpoint "
     "nor a model_path — a field-only --backend-* cannot route it; give it a destination (--backend-url / "
     "--backend-model-path) or fix the backend"),
    (backend("a") + backend("b"), {"DORV_PROVIDER": "b"}, {"model": "x"}, "b"),
    (backend("a") + backend("b"), {"DORV_PROVIDER": ""}, {"model": "x"}, "a"),
]


@pytest.mark.parametrize("text,env,overrides,expected", PRECEDENCE_ROWS)
def test_precedence_through_field_edits(home, text, env, overrides, expected):
    out = overlay(home, text, overrides, env)
    if expected.startswith("config error"):
        assert out["error"] == expected
    else:
        assert [b["name"] for b in out["config"]["backends"] if b.get("model") == "x"] == [expected]


SET_ROWS = [
    ({"url": ""}, "--backend-url is empty — give a URL or omit the flag"),
    ({"model_path": ""}, "--backend-model-path is empty — give a path or omit the flag"),
    ({"model": " \u3000"}, "--backend-model is empty — give a model or omit the flag (there is no implicit clear: the "
     "flattened route would serve server-decides while the receipt fell back to the stale declared model)"),
    ({"url": "http://127.0.0.1:1/", "model_path": "/m"}, "--backend-url and --backend-model-path are mutually exclusive "
     "— a backend has ONE destination (an HTTP endpoint, or an embedded artifact path)"),
    ({"url": "http://127.0.0.1:1/", "kind": "embedded"}, "--backend-url with --backend-kind embedded is contradictory — "
     "an embedded backend has no endpoint; use --backend-model-path"),
    ({"model_path": "/m", "kind": "openai"}, "--backend-model-path with --backend-kind openai is contradictory — a "
     "model_path destination is an embedded backend"),
    ({"model_path": "/m", "serving": "multiplexer"}, "--backend-model-path with --backend-serving multiplexer is "
     "contradictory — an embedded backend serves exactly one artifact (instance)"),
    ({"name": "zz", "model": "x"}, '--backend-name `zz` matches no configured backend (configured: ["a", "b\\"q", "m"]) '
     "— a field-only --backend-* edits an existing backend; add --backend-url to define a new one"),
    ({"name": "a", "kind": "embedded"}, "--backend-kind embedded on `a` is contradictory — its destination is an HTTP "
     "endpoint; retarget with --backend-model-path or pick an HTTP kind"),
    ({"name": "m", "kind": "ollama"}, "--backend-kind ollama on `m` is contradictory — its destination is an embedded "
     "model_path; retarget with --backend-url or keep kind embedded"),
    ({"name": "m", "serving": "multiplexer"}, "--backend-serving multiplexer on `m` is contradictory — an embedded "
     "(model_path) backend serves exactly one artifact (instance); retarget with --backend-url for a multiplexer"),
]


@pytest.mark.parametrize("overrides,error", SET_ROWS)
def test_override_set_checks(home, overrides, error):
    text = backend("a") + backend('b\\"q') + backend("m", None, model_path='"/m"')
    assert overlay(home, text, overrides)["error"] == "config error: " + error


def test_model_path_edit_defines_an_embedded_backend(home):
    out = overlay(home, backend("a"), {"model_path": "/m.gguf", "name": "emb"})
    (b,) = out["config"]["backends"]
    assert (b["name"], b["endpoint"], b["model_path"], b["kind"], b["serving"]) == ("emb", "", "/m.gguf", "embedded",
                                                                                   "instance")
