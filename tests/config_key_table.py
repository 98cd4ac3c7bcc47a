"""The configuration records as their key tables describe them, written independently of
the native declarations: keys in declaration order, value kinds and absent values. Gives
hypothesis strategies for values of each record (as Python data that tomlkit can write) and
the dump a reader must produce for what tomllib reads: enumeration words as the word the
writer uses, absent keys filled in."""
from hypothesis import strategies as st

REQUIRED = object()  # the key must be given
INT64_MAX = 2**63 - 1

TEXT = st.text(
    st.characters(min_codepoint=32, max_codepoint=0x2FFF, blacklist_categories=("Cs", "Cc")), max_size=6
)


class Str:
    def strategy(self):
        return TEXT

    def expect(self, v):
        return v


class Bool:
    def strategy(self):
        return st.booleans()

    def expect(self, v):
        return v


class Int:
    def __init__(self, lo, hi):
        self.lo, self.hi = lo, min(hi, INT64_MAX)

    def strategy(self):
        return st.integers(self.lo, self.hi)

    def expect(self, v):
        return v


U16, U32, U64, NONZERO = Int(0, 2**16 - 1), Int(0, 2**32 - 1), Int(0, INT64_MAX), Int(1, INT64_MAX)


class Float:
    def strategy(self):
        return st.floats(allow_nan=False, allow_infinity=False) | st.integers(-(2**40), 2**40)

    def expect(self, v):
        return float(v)


class Word:
    """An enumeration: every accepted word mapped to the word the writer uses."""

    def __init__(self, words):
        self.words = words if isinstance(words, dict) else {w: w for w in words}

    def strategy(self):
        word = st.sampled_from(sorted(self.words))
        # The word itself, or a one-entry table of it holding an empty table or array.
        return word | word.flatmap(lambda w: st.sampled_from([{w: {}}, {w: []}]))

    def expect(self, v):
        return self.words[next(iter(v)) if isinstance(v, dict) else v]


class List:
    def __init__(self, kind, max_size=3):
        self.kind, self.max_size = kind, max_size

    def strategy(self):
        return st.lists(self.kind.strategy(), max_size=self.max_size)

    def expect(self, v):
        return [self.kind.expect(x) for x in v]


class Map:
    def __init__(self, kind):
        self.kind = kind

    def strategy(self):
        return st.dictionaries(TEXT, self.kind.strategy(), max_size=3)

    def expect(self, v):
        return {k: self.kind.expect(x) for k, x in v.items()}


class Efforts:
    """A reasoning-effort list: non-empty, strictly increasing."""

    ORDER = ["minimal", "low", "medium", "high"]

    def strategy(self):
        return st.sets(st.sampled_from(self.ORDER), min_size=1).map(lambda s: [w for w in self.ORDER if w in s])

    def expect(self, v):
        return list(v)


class Scope:
    """A caveat scope: "all", or { only = [...] } held as an ordered set."""

    def __init__(self, item):
        self.item = item

    def strategy(self):
        return st.just("all") | st.lists(self.item.strategy(), max_size=3).map(lambda xs: {"only": xs})

    def expect(self, v):
        return v if v == "all" else {"only": sorted(set(v["only"]))}


class Allowance:
    def strategy(self):
        return st.just("unlimited") | U64.strategy().map(lambda n: {"at_most": n})

    def expect(self, v):
        return v


class Rec:
    def __init__(self, name, fields):
        self.name, self.fields = name, fields  # [(key, kind, absent)]

    def strategy(self):
        parts = {}
        for key, kind, absent in self.fields:
            value = kind.strategy()
            parts[key] = value if absent is REQUIRED else st.none() | value
        return st.fixed_dictionaries(parts).map(lambda d: {k: v for k, v in d.items() if v is not None})

    def expect(self, table):
        out = {}
        for key, kind, absent in self.fields:
            if key in table:
                out[key] = kind.expect(table[key])
            elif isinstance(absent, Rec):
                out[key] = absent.expect({})
            else:
                out[key] = absent
        return out


TIER = Word(["FAST", "STANDARD", "COMPLEX", "REVIEW"])
BACKEND_KIND = Word(
    {"ollama": "ollama", "openai": "openai", "openai-compatible": "openai", "vllm": "openai",
     "embedded": "embedded", "anthropic": "anthropic", "claude": "anthropic"}
)
OPENAI_API = Word({"chat": "chat_completions", "chat_completions": "chat_completions",
                   "completions": "chat_completions", "responses": "responses"})
ENGINE = Word({"ollama": "ollama", "llama-cpp": "llamacpp", "llama.cpp": "llamacpp", "llamacpp": "llamacpp",
               "vllm": "vllm"})
SERVING = Word(["multiplexer", "instance"])
MANAGED = Word(["shared", "dedicated"])
DGX_ENDPOINT = Word(["ollama", "ollama_lb", "in_cluster", "vllm"])
AUTO_ON_OFF = Word(["auto", "on", "off"])

CHAT_COMPLETIONS = Rec("ChatCompletionsCapability", [
    (k, Bool(), None) for k in ["cognition", "chat_template_kwargs", "parallel_tool_calls",
                                "bounded_reasoning_continuation"]
])
RESPONSES = Rec("ResponsesCapability", [("reasoning_effort", Efforts(), None)])
CAPABILITY = Rec("Capability", [
    ("emits_leading_reasoning", Bool(), None),
    ("thinking_default", Bool(), None),
    ("reasoning_content_field", Str(), None),
    ("reasoning_replay_scope", Word(["never", "current_user_turn", "full_history"]), None),
    ("chat_completions", CHAT_COMPLETIONS, None),
    ("responses", RESPONSES, None),
])
PROVENANCE = Rec("BackendProvenance", [("source", Str(), None), ("probed", Str(), None),
                                       ("derived_serving", Bool(), None)])
BACKEND = Rec("BackendConfig", [
    ("name", Str(), ""),
    ("endpoint", Str(), ""),
    ("slots", NONZERO, 1),
    ("model", Str(), None),
    ("model_path", Str(), None),
    ("tiers", List(TIER), []),
    ("kind", BACKEND_KIND, None),
    ("api", OPENAI_API, None),
    ("api_key_file", Str(), None),
    ("api_key_env", Str(), None),
    ("serving", SERVING, None),
    ("managed", MANAGED, None),
    ("engine", ENGINE, None),
    ("host", Str(), None),
    ("coexist", Bool(), None),
    ("ram_gib", Float(), None),
    ("card", Str(), None),
    ("capability", CAPABILITY, None),
    ("provenance", PROVENANCE, None),
])
PROBE = Rec("ProbeRecord", [
    ("name", Str(), None),
    ("endpoint", Str(), ""),
    ("kind", BACKEND_KIND, None),
    ("api", OPENAI_API, None),
    ("serving", SERVING, None),
    ("model", Str(), None),
    ("tiers", List(TIER), []),
    ("record", Word(["operator_v1", "probe_v1"]), None),
    ("provenance", PROVENANCE, None),
])
PERMISSIONS = Rec("ToolPermissions", [
    ("preset", Word(["read_only", "workspace_edit", "workspace_dev", "workspace_full_access", "full_access",
                     "custom"]), "workspace_dev"),
    ("extra_exec", List(Str()), []),
    ("net", List(Str()), []),
    ("prompt", Bool(), False),
    ("prompt_default", Word(["allow_once", "deny"]), None),
    ("mcp_net_prompt_default", Word(["allow_once", "allow_session", "allow_permanent", "deny", "deny_always",
                                     "deny_permanent"]), "allow_once"),
])
TUI = Rec("TuiConfig", [
    ("prompt", Str(), None),
    ("no_splash", Bool(), False),
    ("mouse_viewport", Bool(), False),
    ("edit_mode", Word(["emacs", "vi", "nano"]), "nano"),
    ("prefix_key", Str(), None),
    ("gutter", U16, None),
    ("footer", AUTO_ON_OFF, "auto"),
    ("color", Word(["auto", "always", "never", "minimal", "inverted", "dark", "light", "mono"]), "auto"),
    ("thinking", Word(["stream", "fold", "off"]), "fold"),
    ("tool_output_lines", U64, 20),
    ("spill_lines", U64, 3),
    ("time_marker_secs", U64, 300),
    ("max_tool_rounds", U64, 40),
    ("workflow_grace_rounds", U64, 5),
    ("narration_nudge_cap", U64, 1),
    ("narration_intent_line", Bool(), False),
    ("permissions", PERMISSIONS, PERMISSIONS),
    ("debug", Bool(), None),
    ("trace", Bool(), None),
    ("build_check_cmd", Str(), None),
    ("num_ctx", U32, None),
    ("real_context_discovery", Bool(), None),
    ("connect_timeout_secs", U64, 5),
    ("inference_timeout_secs", U64, 120),
    ("keep_alive", Str(), "5m"),
    ("markdown", AUTO_ON_OFF, "auto"),
    ("mid_loop_trim_threshold", U64, 40),
    ("mid_loop_trim_tokens", U64, None),
    ("sanitize_mcp_server_names", Bool(), True),
    ("mcp_allow_insecure_hosts", List(Str()), []),
    ("allow_bang_escape", Bool(), True),
    ("allow_shell_commands", Bool(), True),
    ("allow_shell_mutations", Bool(), False),
])
DGX_NODE = Rec("DgxNode", [("name", Str(), "")] + [
    (k, Str(), None) for k in ["ollama", "ollama_lb", "in_cluster", "vllm", "ssh_host", "ssh_user"]
])
DGX_FORMATION = Rec("DgxFormation", [("name", Str(), REQUIRED), ("model", Str(), REQUIRED),
                                     ("endpoint", DGX_ENDPOINT, "ollama")])
DGX = Rec("DgxConfig", [
    ("active_node", Str(), None),
    ("active_endpoint", DGX_ENDPOINT, "ollama"),
    ("active_model", Str(), None),
    ("nodes", List(DGX_NODE, 2), []),
    ("formations", List(DGX_FORMATION, 2), []),
])
BUDGETS = Rec("CrewBudgets", [("max_attempts", U32, None), ("max_files_touched", U32, None),
                              ("max_lines_changed", U32, None), ("require_human_review_on", List(Str()), [])])
CREW = Rec("Crew", [
    ("planner", Str(), REQUIRED),
    ("navigator", Str(), None),
    ("triage", Str(), None),
    ("loop", Str(), None),
    ("role_timeout_secs", U64, None),
    ("test", Str(), None),
    ("budgets", BUDGETS, None),
])
SETTINGS = Rec("LoadoutSettings", [("num_ctx", U32, None), ("framing", Str(), None)])
LOADOUT = Rec("Loadout", [(k, Str(), None) for k in ["provider", "model", "kit", "profile", "role"]]
              + [("settings", SETTINGS, None)])
BUNDLE = Rec("BundleConfig", [("about", Str(), None), ("applies_to", List(Str()), []),
                              ("default_profile", Str(), None), ("families", Map(Str()), {})])
PROVIDER = Rec("ProviderConfig", [("name", Str(), REQUIRED), ("command", Str(), REQUIRED), ("model", Str(), None),
                                  ("env_pass", List(Str()), []), ("tiers", List(TIER), REQUIRED)])
TUNING = Rec("ModelTuning", [
    ("model", Str(), REQUIRED),
    ("num_ctx", U32, None),
    ("context_window", U32, None),
    ("real_context_discovery", Bool(), None),
    ("mid_loop_trim_threshold", U64, None),
    ("mid_loop_trim_tokens", U64, None),
    ("max_tool_rounds", U64, None),
    ("workflow_grace_rounds", U64, None),
    ("narration_nudge_cap", U64, None),
    ("output_allowance", U32, None),
    ("overflow_retry", Word(["thinking-off", "off"]), None),
    ("run_allowance", U32, None),
])
STRINGS = List(Str())
CAVEATS = Rec("Caveats", [
    ("fs_read", Scope(Str()), REQUIRED),
    ("fs_write", Scope(Str()), REQUIRED),
    ("exec", Scope(Str()), REQUIRED),
    ("net", Scope(Str()), REQUIRED),
    ("max_calls", Allowance(), REQUIRED),
    ("valid_for_generation", Scope(U64), REQUIRED),
])
UNRESTRICTED = {"fs_read": "all", "fs_write": "all", "exec": "all", "net": "all", "max_calls": "unlimited",
                "valid_for_generation": "all"}
CREW_POLICY = Rec("CrewPolicyConfig", [("clamp", CAVEATS, UNRESTRICTED)])


class Percent:
    """`input_ceiling_pct`: a u32, read as 80 outside 1 to 99."""

    def strategy(self):
        return U32.strategy()

    def expect(self, v):
        return v if 1 <= v <= 99 else 80


DISCOVERY = Rec("Discovery", [("hosts", List(Str()), ["localhost"]), ("ollama_ports", List(U16), [11434]),
                              ("vllm_ports", List(U16), [8000, 8080, 8001, 8002, 8003])])
NETWORK = Rec("NetworkConfig", [("owned_suffixes", List(Str()), [])])
SCRATCH = Rec("ScratchConfig", [("dir", Str(), None), ("build_dir", Str(), None)])
LIFECYCLE = Rec("PhaseCommands", [(k, Str(), None) for k in ["setup", "format", "lint", "test", "check", "clean"]])
SHELL = Rec("ShellConfig", [("windows_cmd", Bool(), None), ("engine", Word(["safe-subset", "host", "brush"]), None),
                            ("env_passthrough", List(Str()), None)])
TOOLS = Rec("ToolsConfig", [("max_output_tokens", U64, 10000), ("output_head_tokens", U64, 1500),
                            ("output_cap_chars_per_token", U64, 3)])
LOGS = Rec("LogConfig", [("max_sessions", U64, 7), ("max_size_mb", U64, 0), ("max_age_days", U64, 0),
                         ("keep_rotated", U64, 3)])
CONVERSATIONS = Rec("ConversationsConfig", [("max_per_workspace", U64, 100), ("resume", Bool(), False)])
SKILLS = Rec("SkillsConfig", [("search", List(Str()), []), ("bundled_dir", Str(), "")])
RATE = Rec("ModelRate", [("input_usd_per_1k", Float(), REQUIRED), ("output_usd_per_1k", Float(), REQUIRED)])
PRICING = Rec("PricingConfig", [("overrides", Map(RATE), {})])
BACKEND_REF = Rec("BackendRef", [("endpoint", Str(), None), ("model", Str(), None), ("kind", BACKEND_KIND, None),
                                 ("api_key_env", Str(), None), ("api_key_file", Str(), None)])
INTAKE = Rec("IntakeConfig", [(k, List(Str()), None) for k in ["action", "research", "explain", "collaborative",
                                                               "direct_verbs"]]
             + [("question_mark_disposition", Str(), None), ("adjudicate_decisions", Bool(), None),
                ("adjudicator", BACKEND_REF, None)])
FEATURES = Rec("ContextFeatures", [(k, Bool(), None) for k in ["tool_offload", "scratchpad", "semantic", "provenance",
                                                               "experiential", "scheduled"]])
SEMANTIC = Rec("SemanticConfig", [
    ("embedding_model", Str(), "nomic-embed-text"), ("embedding_model_path", Str(), None), ("top_k", U64, 5),
    ("embeddings_endpoint", Str(), None), ("embeddings_api", BACKEND_KIND, None),
    ("on_embed_failure", Word(["disable", "warn"]), "disable")])
SYMBOL = Rec("SymbolRule", [("pattern", Str(), REQUIRED), ("kind", Str(), REQUIRED)])
PACK = Rec("LanguagePack", [("name", Str(), REQUIRED), ("aliases", List(Str()), []), ("extensions", List(Str()), REQUIRED),
                            ("entry_points", List(Str()), []), ("symbols", List(SYMBOL, 2), REQUIRED)])
SURFACE = Rec("ApiSurfaceConfig", [("language_packs", List(PACK, 2), []), ("max_block_chars", U64, None),
                                   ("floor_chars", U64, 2000), ("pct_of_budget", U64, 5), ("ceiling_chars", U64, 24000),
                                   ("max_symbols_per_file", U64, 12)])
CONTEXT = Rec("ContextConfig", [
    ("manager", Word(["standard", "append-only", "progressive", "distributed"]), "standard"),
    ("compaction_trigger_policy", Word(["headroom_aware", "message_count"]), "headroom_aware"),
    ("features", FEATURES, FEATURES),
    ("semantic", SEMANTIC, SEMANTIC),
    ("estimation", Rec("TokenEstimation", [("chars_per_token", U64, 4)]), {"chars_per_token": 4}),
    ("summary_input_cap_floor_chars", U64, 8192),
    ("api_surface", SURFACE, SURFACE),
    ("input_ceiling_pct", Percent(), 80),
    ("low_budget_pct", U64, 15),
])
LEVEL = Word(["patient", "measured", "decisive", "eager"])
ROUNDS = Rec("InitiativeRounds", [("patient", U64, 12), ("measured", U64, 3), ("decisive", U64, 2), ("eager", U64, 1)])
NO_PROGRESS = Rec("NoProgressRounds", [("steer_after", U64, 8), ("stop_after", U64, 12)])
INITIATIVE = Rec("InitiativeConfig", [("default", LEVEL, None), ("families", Map(LEVEL), {}), ("rounds", ROUNDS, ROUNDS),
                                      ("no_progress", NO_PROGRESS, NO_PROGRESS)])
PRUNE = Rec("PlanPruneConfig", [("disabled", Bool(), False), ("add_inspect", List(Str()), []),
                                ("add_gate", List(Str()), []), ("remove", List(Str()), [])])
PLAN = Rec("PlanConfig", [("prune", PRUNE, PRUNE)])
EXPOSURE = Rec("ToolExposureConfig", [("profile", Word(["full", "auto", "minimal"]), "full"),
                                      ("schema_budget_pct", U16, 15), ("max_initial_tools", U64, 0),
                                      ("supports_dynamic_catalog", Bool(), True)])
MEMORY = Rec("MemoryConfig", [
    ("provider", Word(["rolling_window", "token_budget", "summarizing"]), "rolling_window"), ("window", U64, 20),
    ("context_tokens", U32, None), ("soul_file", Str(), None), ("note_nudge_interval", U64, 10),
    ("extract_notes_on_close", Bool(), False), ("disclosure", Word(["frozen", "index"]), "frozen")])
AGENTS = Rec("AgentsConfig", [("enabled", Bool(), True), ("path", Str(), None)])


class Secret:
    """A secret value: a plain string, or a reference by `env`, `file`, `cmd` (a table of
    some of them, or an array of at most three strings in that order)."""

    KEYS = ["env", "file", "cmd"]

    def strategy(self):
        table = st.fixed_dictionaries({}, optional={k: TEXT for k in self.KEYS})
        return TEXT | table | st.lists(TEXT, max_size=3)

    def expect(self, v):
        if isinstance(v, str):
            return v
        # A reference holds the sources given.
        return dict(zip(self.KEYS, v)) if isinstance(v, list) else dict(v)


class ScopeSpec:
    def strategy(self):
        return st.sampled_from(["all", "none"]) | st.lists(TEXT, max_size=3)

    def expect(self, v):
        return v


MCP = Rec("McpServerEntry", [
    ("name", Str(), ""), ("enabled", Bool(), True), ("type", Word(["stdio", "sse", "http"]), "stdio"),
    ("command", Str(), None), ("args", List(Str()), []), ("login_argv", List(Str()), []),
    ("env", Map(Secret()), {}), ("url", Str(), None), ("headers", Map(Secret()), {}),
    ("request_timeout_secs", U64, None)])
PRESET = Rec("NamedPermissionPreset", [("fs_read", ScopeSpec(), None), ("readonly", Bool(), False),
                                       ("exec_allow", List(Str()), []), ("deny", List(Str()), []),
                                       ("max_calls", U64, None)])
MODE = Rec("ModeConfig", [(k, Str(), None) for k in ["skill", "preset", "framing"]])
PROFILE = Rec("ProfileConfig", [
    ("techniques", List(Str()), []),
    ("verify_gate", Rec("VerifyGateKnobs", [("surface_match", Word(["exact", "prefix"]), "exact"),
                                            ("tier", Word(["off", "advisory", "revert_once", "revert_retry"]),
                                             "revert_retry")]), None),
    ("retry", Rec("RetryKnobs", [("max_retries", U32, 2)]), None)])

class Untested:
    """A key the generated records leave out (its built-in texts are checked elsewhere)."""

    def strategy(self):
        return st.nothing()

    def expect(self, v):
        return v


CONFIG = Rec("Config", [
    ("backends", List(BACKEND, 2), []),
    ("default_backend", Str(), None),
    ("discovery", DISCOVERY, DISCOVERY),
    ("network", NETWORK, NETWORK),
    ("providers", List(PROVIDER, 2), []),
    ("scratch", SCRATCH, None),
    ("default_tier_order", List(TIER), ["FAST", "STANDARD", "COMPLEX", "REVIEW"]),
    ("lifecycle", LIFECYCLE, None),
    ("dgx", DGX, None),
    ("tui", TUI, None),
    ("shell", SHELL, None),
    ("intake", INTAKE, None),
    ("smart_harness", Untested(), None),
    ("context", CONTEXT, None),
    ("tools", TOOLS, None),
    ("initiative", INITIATIVE, None),
    ("tool_exposure", EXPOSURE, None),
    ("pricing", PRICING, None),
    ("memory", MEMORY, None),
    ("agents", AGENTS, AGENTS),
    ("mcp_servers", List(MCP, 2), []),
    ("logs", LOGS, None),
    ("skills", SKILLS, None),
    ("model_tuning", List(TUNING, 2), []),
    ("conversations", CONVERSATIONS, None),
    ("merge", Rec("MergeConfig", [("arrays", Word(["replace", "append"]), "replace")]), None),
    ("permission_presets", Map(PRESET), {}),
    ("modes", Map(MODE), {}),
    ("profiles", Map(PROFILE), {}),
    ("bundles", Map(BUNDLE), {}),
    ("loadouts", Map(LOADOUT), {}),
    ("crews", Map(CREW), {}),
    ("crew", CREW_POLICY, None),
    ("plan", PLAN, None),
])

# The readers of the test hook with what each reads.
READERS = {
    "BackendConfig": BACKEND,
    "ProbeRecord": PROBE,
    "TuiConfig": TUI,
    "DgxConfig": DGX,
    "CrewPolicyConfig": CREW_POLICY,
    "backends": List(BACKEND, 2),
    "providers": List(PROVIDER, 2),
    "model_tuning": List(TUNING, 2),
    "crews": Map(CREW),
    "loadouts": Map(LOADOUT),
    "bundles": Map(BUNDLE),
    "Discovery": DISCOVERY,
    "NetworkConfig": NETWORK,
    "ScratchConfig": SCRATCH,
    "PhaseCommands": LIFECYCLE,
    "ShellConfig": SHELL,
    "ToolsConfig": TOOLS,
    "LogConfig": LOGS,
    "ConversationsConfig": CONVERSATIONS,
    "SkillsConfig": SKILLS,
    "PricingConfig": PRICING,
    "IntakeConfig": INTAKE,
    "ContextConfig": CONTEXT,
    "InitiativeConfig": INITIATIVE,
    "PlanConfig": PLAN,
    "ToolExposureConfig": EXPOSURE,
    "MemoryConfig": MEMORY,
    "AgentsConfig": AGENTS,
    "mcp_servers": List(MCP, 2),
    "permission_presets": Map(PRESET),
    "modes": Map(MODE),
    "profiles": Map(PROFILE),
    "Config": CONFIG,
}
