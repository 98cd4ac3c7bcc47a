"""Projection under a byte budget, elision behind a re-read pointer, bounded re-reads, the catalog,
navigation requests and the per-turn navigation budgets. Sizes are measured and expected texts
built with Python's json module; stored records are read back with dag-cbor."""
import gc
import json
import re
import shutil
from pathlib import Path

import pytest
from hypothesis import given, settings, strategies as st

import fixtures_records as fx
from dorv_agent import _dorv_agent as m

Session = m.harness.Session

NOTICE = ("Earlier material is retained in frame {}. Call re_read with that CID to retrieve bounded slices; "
          "a slice reports whether more remains.")
BUDGET = "harness budget exhausted: "
ROOMY = json.dumps({"max_navigation_calls": 10**6, "max_dereferences": 10**6, "max_retries": 10**6,
                    "max_elapsed_ms": 10**9})


def J(value) -> str:
    """The system's compact JSON as Python writes it."""
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False)


def size(text: str) -> int:
    return len(text.encode())


def node(store_dir, cid_text):
    return fx.decode((store_dir / (cid_text + ".cbor")).read_bytes())


def journal(store_dir, s):
    """The journal's record payloads, oldest first."""
    chain = fx.verify_journal(store_dir, s.head())
    return [node(store_dir, fx.cid_text(c))["payload"] for c in reversed(chain)]


def kinds(records):
    return [next(iter(r)) for r in records]


def kinds_since(store_dir, head, since):
    """The kinds of the records appended after `since`, oldest first."""
    out = []
    while head != since:
        journal_node = node(store_dir, head)
        out.append(next(iter(journal_node["payload"])))
        [parent] = journal_node["parents"]
        head = fx.cid_text(parent)
    return out[::-1]


def packet_of(rendered: str) -> str:
    """The packet named by the re-read pointer notice of a rendered list."""
    found = [msg["content"] for msg in json.loads(rendered)
             if isinstance(msg, dict) and msg.get("role") == "user" and isinstance(msg.get("content"), str)
             and msg["content"].startswith("Earlier material is retained in frame ")]
    assert len(found) == 1
    return re.match(r"Earlier material is retained in frame (b[a-z2-7]+)\. ", found[0]).group(1)


def cards(s, messages, max_bytes=10**6):
    return json.loads(s.catalog(J(messages), max_bytes))


# ---------------------------------------------------------------------------------------------
# project and project_selection


def test_project_returns_a_fitting_transcript_unchanged():
    s = Session()
    msgs = [{"role": "user", "content": "hi", "z": [1.5, {"b": 2, "a": None}], "é": "ü"},
            {"content": "yo", "role": "assistant"}, "plain", 7]
    assert s.project(json.dumps(msgs, indent=2), 10**9) == J(msgs)
    with pytest.raises(ValueError, match=r"^harness budget exhausted: projection bytes$"):
        s.project("[]", 1)
    assert s.project("[]", 2) == "[]"
    assert s.project("[]", 2**64 - 1) == "[]"


def test_selection_elides_behind_a_pointer(tmp_path):
    s = Session("{}", str(tmp_path / "a"))
    msgs = [12, 34, "q"]
    page = cards(s, msgs, 10000)
    q = page["candidates"][2]["cid"]
    out = s.project_selection(J(msgs), [q], 225)
    packet = packet_of(out)
    assert out == J([{"content": NOTICE.format(packet), "role": "user"}, "q"])
    assert size(out) == 225
    records = journal(tmp_path / "a", s)
    assert kinds(records)[-6:] == ["unit", "observation", "unit", "observation", "packet", "intervention"]
    stored = node(tmp_path / "a", packet)
    assert stored["parents"] == []
    units = stored["payload"]["units"]
    for unit, text in zip(units, [b"12", b"34"], strict=True):
        u = fx.decode((tmp_path / "a" / (fx.cid_text(unit) + ".cbor")).read_bytes())
        assert (u["source"], u["elided"], u["span"]) == (fx.raw_cid(text), fx.raw_cid(text), fx.span(0, 2))
    assert records[-2]["packet"]["events"] == [records[-5]["observation"]["event"],
                                               records[-3]["observation"]["event"]]
    # neither the notice nor an elision event (a copy of its source) is relevance evidence
    for event in (records[-1]["intervention"]["event"], records[-5]["observation"]["event"]):
        with pytest.raises(ValueError, match="^frame access denied: harness or generated material is not relevance"):
            s.record_navigation_request(J({"candidates": [{"cid": fx.cid_text(event)}]}), "p")
    notice_event = node(tmp_path / "a", fx.cid_text(records[-1]["intervention"]["event"]))
    assert notice_event["payload"]["origin"] == "harness" and notice_event["payload"]["depth"] == 1
    assert (tmp_path / "a" / fx.cid_text(notice_event["payload"]["payload"])).read_bytes() == \
        J({"content": NOTICE.format(packet), "role": "user"}).encode()

    # one byte less: refused after the units, elision events and packet were appended
    t = Session("{}", str(tmp_path / "b"))
    q2 = cards(t, msgs, 10000)["candidates"][2]["cid"]
    with pytest.raises(ValueError, match=r"^harness budget exhausted: protected inputs and re-read pointer do not fit$"):
        t.project_selection(J(msgs), [q2], 224)
    assert kinds(journal(tmp_path / "b", t))[-5:] == ["unit", "observation", "unit", "observation", "packet"]
    t.ensure_writer()

    # a later rendering chains its packet to the first
    later = s.project(J(["a" * 2000, "b"]), 1000)
    second = packet_of(later)
    assert json.loads(later) == [{"content": NOTICE.format(second), "role": "user"}, "b"]
    assert node(tmp_path / "a", second)["parents"] == [fx.CID.decode(packet)]


@pytest.mark.parametrize("msgs, expected", [
    # kept leading system messages come before the notice
    ([{"role": "system", "content": "S"}, {"role": "developer", "content": "D"}, "old" * 200, "q"],
     [{"role": "system", "content": "S"}, {"role": "developer", "content": "D"}, "NOTICE", "q"]),
    # with only system messages kept it stands last
    ([{"role": "system", "content": "S"}, {"role": "assistant", "content": "x" * 400}],
     [{"role": "system", "content": "S"}, "NOTICE"]),
])
def test_pointer_placement(msgs, expected):
    s = Session()
    out = s.project(J(msgs), 400)
    packet = packet_of(out)
    notice = {"content": NOTICE.format(packet), "role": "user"}
    assert out == J([notice if e == "NOTICE" else e for e in expected])


def test_selection_adds_protected_harness_items_and_refuses_dropped_inputs():
    s = Session(ROOMY)
    msgs = [{"role": "system", "content": "S"}, {"role": "user", "content": "first"},
            {"role": "assistant", "content": "a", "tool_calls": [{"id": "c1"}]},
            {"role": "tool", "tool_call_id": "c1", "content": "r"}, {"role": "user", "content": "last"}]
    page = cards(s, msgs)
    by_excerpt = {c["excerpt"]: c for c in page["candidates"]}
    assert [c["role"] for c in page["candidates"]] == ["user", "assistant", "tool", "user"]
    assert by_excerpt["a"]["pairs"] == ["c1"] and by_excerpt["r"]["pairs"] == ["c1"]
    assert by_excerpt["last"]["required"] and by_excerpt["r"]["required"]
    # leaving out the protected operator message
    with pytest.raises(ValueError, match=r"^invalid proposal: selection drops pinned input or unseen result$"):
        s.project_selection(J(msgs), [by_excerpt["r"]["cid"], by_excerpt["a"]["cid"]], 10**6)
    # an unknown identifier, and one named twice
    with pytest.raises(ValueError, match=r"^invalid proposal: duplicate or unauthorized selection$"):
        s.project_selection(J(msgs), [s.run_id()], 10**6)
    last = by_excerpt["last"]["cid"]
    with pytest.raises(ValueError, match=r"^invalid proposal: duplicate or unauthorized selection$"):
        s.project_selection(J(msgs), [last, last], 10**6)
    # the tool result without its call
    with pytest.raises(ValueError, match=r"^invalid proposal: selection splits a tool exchange$"):
        s.project_selection(J(msgs), [last, by_excerpt["r"]["cid"]], 10**6)
    with pytest.raises(ValueError, match=r"^frame integrity: invalid CID: "):
        s.project_selection(J(msgs), ["nope"], 10**6)
    # the system message joins without being named
    out = json.loads(s.project_selection(J(msgs), [last, by_excerpt["r"]["cid"], by_excerpt["a"]["cid"]], 10**6))
    assert out[0] == msgs[0] and out[2:] == msgs[2:]
    with pytest.raises(TypeError, match="Can't extract `str` to `Vec`"):
        s.project_selection(J(msgs), last, 10**6)


def test_project_fills_from_the_newest_items():
    s = Session(json.dumps({"max_catalog_entries": 4}))
    msgs = ["m%d" % i + "." * 100 for i in range(8)] + ["big" * 400, "m8", "q"]
    out = json.loads(s.project(J(msgs), 900))
    # "big" does not fit and is passed over; four candidates are tried, "q" among them
    assert out[1:] == ["m7" + "." * 100, "m8", "q"]
    # under 512 bytes nothing is filled in: the protected items alone
    assert json.loads(s.project(J(msgs), 511))[1:] == ["q"]


# ---------------------------------------------------------------------------------------------
# re_read


def pointer_session(tmp_path=None, config="{}"):
    s = Session(config, str(tmp_path)) if tmp_path else Session(config)
    msgs = [12, 34, "q"]
    q = cards(s, msgs)["candidates"][2]["cid"]
    return s, packet_of(s.project_selection(J(msgs), [q], 10**6))


def test_paging_a_packet(tmp_path):
    s, packet = pointer_session(tmp_path, json.dumps({"max_dereferences": 2}))
    first = json.loads(s.re_read(packet, 0, 3))
    assert (first["bytes"], first["text"], first["next_offset"], first["complete"]) == ([91, 49, 50], "[12", 3, False)
    receipt = node(tmp_path, first["retrieval"])
    body = receipt["payload"]
    assert body["pointer"] == fx.CID.decode(packet) and body["span"] == fx.span(0, 3) and body["total"] == 7
    assert body["payload"] == fx.raw_cid(b"[12")
    assert len(body["parts"]) == 1 and body["parts"][0]["span"] == fx.span(0, 2)
    assert receipt["parents"] == fx.cid_set([fx.CID.decode(packet), body["parts"][0]["event"]])
    part = node(tmp_path, fx.cid_text(body["parts"][0]["event"]))["payload"]
    assert part["kind"] == "retrieval" and part["sources"] == [body["parts"][0]["source"]]
    assert (tmp_path / fx.cid_text(part["payload"])).read_bytes() == b"12"
    assert kinds(journal(tmp_path, s))[-1] == "retrieval"

    comma = json.loads(s.re_read(packet, 3, 1))
    assert comma["text"] == "," and node(tmp_path, comma["retrieval"])["payload"]["parts"] == []
    # two dereferences charged: the turn has none left
    with pytest.raises(ValueError, match=r"^harness budget exhausted: retrieval bounds$"):
        s.re_read(packet, 4, 3)
    s.start_turn()
    last = json.loads(s.re_read(packet, 4, 3))
    assert list(last) == ["bytes", "cid", "complete", "end", "next_offset", "offset", "retrieval", "text",
                          "total_bytes"]
    assert (last["text"], last["complete"], last["next_offset"], last["end"], last["total_bytes"]) == \
        ("34]", True, None, 7, 7)
    assert s.re_read(packet, 4, 3).startswith('{"bytes":[51,52,93],"cid":"' + packet + '","complete":true,')


@pytest.mark.parametrize("fetch, passes", [(30, 3), (29, 2)])
def test_every_page_of_an_event_charges_its_whole_material(fetch, passes):
    """Pages of 4 over the 10 bytes of '"abcdefgh"': each call charges all 10 bytes, so a fetch
    budget of 30 admits three calls and one of 29 only two."""
    s = Session(json.dumps({"max_fetched_bytes": fetch}))
    event = cards(s, ["abcdefgh", "q"])["candidates"][0]["cid"]
    pages = []
    for offset in (0, 4, 8, 0):
        if len(pages) == passes:
            expect_budget("retrieval source bytes or dereferences", s.re_read, event, offset, 4)
            break
        pages.append(json.loads(s.re_read(event, offset, 4)))
    assert [p["next_offset"] for p in pages] == [4, 8, None][:passes]
    assert [p["complete"] for p in pages] == [False, False, True][:passes]
    assert "".join(p["text"] for p in pages) == '"abcdefgh"'[:4 * passes]
    s.ensure_writer()


def test_paging_an_event():
    s = Session(json.dumps({"max_fetched_bytes": 20}))
    msgs = ["abcdefgh", "é", "q"]
    ids = [c["cid"] for c in cards(s, msgs)["candidates"]]
    pages = [json.loads(s.re_read(ids[0], off, 4)) for off in (0, 4)]
    assert [p["next_offset"] for p in pages] == [4, 8]
    assert "".join(p["text"] for p in pages) == '"abcdefg'
    s.start_turn()
    tail = json.loads(s.re_read(ids[0], 8, 4))
    assert (tail["text"], tail["next_offset"], tail["complete"]) == ('h"', None, True)
    empty = json.loads(s.re_read(ids[0], 10, 4))
    assert (empty["bytes"], empty["text"], empty["complete"], empty["next_offset"]) == ([], "", True, None)
    with pytest.raises(ValueError, match=r"^invalid proposal: retrieval offset exceeds material$"):
        s.re_read(ids[0], 11, 4)
    s.start_turn()
    cut = json.loads(s.re_read(ids[1], 0, 2))
    assert (cut["bytes"], cut["text"]) == ([34, 195], None)
    with pytest.raises(ValueError, match=r"^frame access denied: CID absent from authorized session closure$"):
        s.re_read(s.run_id(), 0, 2)
    with pytest.raises(ValueError, match=r"^frame integrity: CID is not the content-addressable profile: "):
        s.re_read(fx.cid_text(fx.raw_cid(b"x")), 0, 2)
    s.ensure_writer()


@pytest.mark.parametrize("pointer", ["event", "packet"])
def test_a_repeated_page_becomes_an_intervention(tmp_path, pointer):
    """A new tool message whose content is a page's text is a harness intervention parented on
    every retrieval event of that page (a packet page over two units has two)."""
    if pointer == "event":
        s = Session("{}", str(tmp_path))
        msgs = ["abcdefgh", "q"]
        page = s.re_read(cards(s, msgs)["candidates"][0]["cid"], 2, 3)
    else:
        s, packet = pointer_session(tmp_path)
        msgs = [12, 34, "q"]
        page = s.re_read(packet, 0, 7)
    parts = node(tmp_path, json.loads(page)["retrieval"])["payload"]["parts"]
    assert len(parts) == (1 if pointer == "event" else 2)
    s.project(J(msgs + [{"role": "tool", "tool_call_id": "c9", "content": page}]), 10**6)
    head = journal(tmp_path, s)[-1]
    assert list(head) == ["intervention"]
    body = node(tmp_path, fx.cid_text(head["intervention"]["event"]))
    assert body["payload"]["origin"] == "harness" and body["payload"]["depth"] == 1
    assert {bytes(p["event"]) for p in parts} <= {bytes(c) for c in body["parents"]}
    assert (tmp_path / fx.cid_text(body["payload"]["payload"])).read_bytes() == \
        J({"content": page, "role": "tool", "tool_call_id": "c9"}).encode()


# ---------------------------------------------------------------------------------------------
# budgets


def expect_budget(message, call, *args):
    with pytest.raises(ValueError, match="^" + re.escape(BUDGET + message) + "$"):
        call(*args)


def test_selection_retries():
    s = Session()
    msgs = ["a", "b", "q"]
    a, b, q = (c["cid"] for c in cards(s, msgs)["candidates"])
    retry = BUDGET + "navigation retry or no-progress bound"

    def attempt(session, selection):
        try:
            session.project_selection(J(msgs), selection, 10**6)
        except ValueError as e:
            return str(e)

    assert attempt(s, [q]) is None
    assert attempt(s, [q]) == retry
    # the elided messages were admitted again by the next projection: a refused rendering
    # still counts as an attempt
    assert attempt(s, [b, q]) != retry
    assert attempt(s, [q, a]) != retry
    assert attempt(s, [a, q]) == retry
    s.start_turn()
    s.ensure_writer()
    zero = Session(json.dumps({"max_retries": 0}))
    q0 = cards(zero, msgs)["candidates"][2]["cid"]
    # a list that does not parse is refused before it counts as an attempt
    assert attempt(zero, [q0, "nope"]).startswith("frame integrity: invalid CID: ")
    assert attempt(zero, [q0]) is None
    assert attempt(zero, []) == retry


def test_navigation_calls_per_turn():
    s = Session()
    for i in range(8):
        (s.project if i % 2 else s.catalog)("[]", 100)
    expect_budget("navigation time or calls", s.project, "[]", 100)
    expect_budget("navigation time or calls", s.catalog, "[]", 100)
    assert s.project_selection("[]", [], 100) == "[]"  # not a navigation call
    s.start_turn()
    assert s.project("[]", 100) == "[]"


def test_elapsed_time_is_checked_on_entry_and_exit(tmp_path):
    s = Session(json.dumps({"max_elapsed_ms": 5000}), str(tmp_path))
    s.account_navigation_elapsed(5000)
    before = s.head()
    expect_budget("navigation elapsed time", s.project, J(["new", "messages"]), 10**6)
    assert s.head() != before and kinds(journal(tmp_path, s))[-2:] == ["observation", "observation"]
    s.start_turn()
    s.account_navigation_elapsed(5001)
    before = s.head()
    for call, args in [(s.project, (J(["other"]), 10**6)), (s.catalog, (J(["other"]), 10**6)),
                       (s.project_selection, (J(["other"]), [], 10**6)), (s.re_read, ("x", 0, 0))]:
        expect_budget("navigation elapsed time", call, *args)
    assert s.head() == before
    s.account_navigation_elapsed(2**64 - 1)
    s.account_navigation_elapsed(2**64 - 1)
    s.start_turn()
    assert s.project("[]", 2) == "[]"

    s.ensure_writer()

    slow = Session(json.dumps({"max_elapsed_ms": 1}))
    before = slow.head()
    expect_budget("navigation elapsed time", slow.project, J(["m%d" % i for i in range(3000)]), 10**9)
    assert slow.head() != before
    expect_budget("navigation elapsed time", slow.catalog, "[]", 100)
    slow.ensure_writer()


ABORTED = "frame storage: session aborted after a failed journal append; restore a verified checkpoint"


def test_only_a_failed_append_aborts_a_navigating_session(tmp_path):
    """Budget refusals leave the session writable; a navigation call whose append fails (the head
    file rewritten under the session) aborts it, and from then on every navigation call refuses."""
    s, packet = pointer_session(tmp_path, json.dumps({"max_navigation_calls": 3, "max_retries": 0,
                                                      "max_slice_bytes": 4, "max_dereferences": 2,
                                                      "max_elapsed_ms": 1000}))
    msgs = [12, 34, "q"]
    for message, call in [
        ("retrieval bounds", lambda: s.re_read(packet, 0, 5)),
        ("retrieval dereferences", lambda: s.re_read(packet, 0, 3) and s.re_read(packet, 1, 4)),
        ("navigation retry or no-progress bound", lambda: s.project_selection(J(msgs), [], 10**6)),
        ("navigation time or calls", lambda: s.project(J(msgs), 10**6) and s.catalog(J(msgs), 10**6) and
         s.project(J(msgs), 10**6)),
        ("navigation elapsed time", lambda: s.account_navigation_elapsed(1001) or s.re_read(packet, 0, 1)),
    ]:
        expect_budget(message, call)
        s.ensure_writer()
    s.start_turn()
    other = Session("{}", str(tmp_path))
    head = s.head()
    Path(s.checkpoint_path()).write_text(other.run_id() + "\n")
    with pytest.raises(ValueError, match="^run writer conflict: "):
        s.project(J(["new"]), 10**6)
    Path(s.checkpoint_path()).write_text(head + "\n")
    for call in [lambda: s.project(J(msgs), 10**6), lambda: s.catalog(J(msgs), 10**6),
                 lambda: s.project_selection(J(msgs), [], 10**6), lambda: s.re_read(packet, 0, 1),
                 lambda: s.ensure_writer()]:
        with pytest.raises(ValueError) as e:
            call()
        assert str(e.value) == ABORTED


def test_retrieval_bounds():
    # the refused page reads the first unit's two bytes before it meets the second unit: had it
    # charged them, the next page would find no fetch budget left
    s, packet = pointer_session(config=json.dumps({"max_slice_bytes": 5, "max_dereferences": 1,
                                                   "max_fetched_bytes": 2}))
    for text in ("x", packet):
        expect_budget("retrieval bounds", s.re_read, text, 0, 0)
        expect_budget("retrieval bounds", s.re_read, text, 0, 6)
    with pytest.raises(ValueError, match=r"^frame integrity: invalid CID: "):
        s.re_read("x", 0, 5)
    # one dereference left: a page over two units is refused and charges nothing
    expect_budget("retrieval dereferences", s.re_read, packet, 0, 5)
    assert json.loads(s.re_read(packet, 0, 3))["text"] == "[12"
    expect_budget("retrieval bounds", s.re_read, packet, 0, 3)
    with pytest.raises(OverflowError):
        s.re_read(packet, -1, 3)
    with pytest.raises(OverflowError):
        s.re_read(packet, 0, 2**64)


def test_offsets_saturate():
    s, packet = pointer_session(config=json.dumps({"max_slice_bytes": 2**64 - 1}))
    page = json.loads(s.re_read(packet, 5, 2**64 - 1))
    assert (page["text"], page["end"]) == ("4]", 7)
    with pytest.raises(ValueError, match=r"^invalid proposal: retrieval offset exceeds packet$"):
        s.re_read(packet, 2**64 - 1, 2**64 - 1)


# ---------------------------------------------------------------------------------------------
# catalog


def test_catalog_pages(tmp_path):
    s = Session(ROOMY)
    assert s.catalog("[]", 100) == '{"candidates":[],"host_pinned":[],"max_bytes":98}'
    assert s.catalog("[]", 1) == '{"candidates":[],"host_pinned":[],"max_bytes":0}'
    msgs = [{"role": "user", "content": "m%d" % i} for i in range(100)]
    page = cards(s, msgs)
    assert [c["excerpt"] for c in page["candidates"]] == ["m%d" % i for i in range(36, 100)]
    assert [c["required"] for c in page["candidates"]] == [False] * 63 + [True]
    assert all(c["bytes"] == size(J(msgs[36 + i])) + 1 and c["pairs"] == [] and c["role"] == "user"
               for i, c in enumerate(page["candidates"]))

    long = [{"role": "user", "content": "é" * 200}, {"role": "user", "content": ["parts"]}, "bare"]
    page = cards(s, long)
    assert [len(c["excerpt"]) for c in page["candidates"]] == [160, 0, 0]
    assert page["candidates"][0]["excerpt"] == "é" * 160

    system = {"role": "system", "content": "Stay on task."}
    pinned = [system, {"role": "user", "content": "u"}]
    page = cards(s, pinned, 1000)
    assert len(page["host_pinned"]) == 1 and len(page["candidates"]) == 1
    note = J({"content": NOTICE.format(page["candidates"][0]["cid"]), "role": "user"})
    assert page["max_bytes"] == 1000 - (2 + size(note) + size(J(system)) + 1)

    # 65 results the model has not seen: all protected, too many to list; journaled all the same
    d = Session(ROOMY, str(tmp_path))
    tools = [{"role": "tool", "tool_call_id": "c%d" % i, "content": "r"} for i in range(65)]
    expect_budget("protected catalog entries", d.catalog, J(tools), 10**6)
    assert kinds(journal(tmp_path, d)) == ["run"] + ["observation"] * 65
    d.ensure_writer()


@pytest.mark.parametrize("content", ["é" * 200, "\U0001f600" * 170, "a" * 160, "a" * 161, "x\u0301" * 100,
                                     "ab\u00e9\u4e2d\U0001f600" * 50, ""])
def test_excerpts_count_characters(content):
    """The first 160 characters as Python counts them (code points), whatever their UTF-8 length."""
    s = Session()
    [card] = cards(s, [{"role": "user", "content": content}])["candidates"]
    assert card["excerpt"] == content[:160]


def test_catalog_card_of_a_tool_exchange_counts_its_harness_partner():
    s = Session()
    msgs = [{"role": "assistant", "content": "a", "tool_calls": [{"id": "c1"}]},
            {"role": "system", "content": "note", "tool_call_id": "c1"},
            {"role": "tool", "tool_call_id": "c1", "content": "r"}, "q"]
    page = cards(s, msgs)
    # the system note is protected: it is pinned, and its bytes leave the budget instead
    assert len(page["host_pinned"]) == 1
    assert [c["bytes"] for c in page["candidates"]] == [size(J(msgs[0])) + 1, size(J(msgs[2])) + 1, size(J("q")) + 1]


# ---------------------------------------------------------------------------------------------
# navigation requests


def test_navigation_requests(tmp_path):
    s = Session("{}", str(tmp_path))
    msgs = [{"role": "system", "content": "S"}, "a", "b", "q"]
    page = cards(s, msgs)
    a = page["candidates"][0]["cid"]
    request = s.record_navigation_request(json.dumps({"candidates": [{"cid": a, "x": 1}, {"cid": a}],
                                                      "host_pinned": "ignored"}), "Which? ü")
    event = node(tmp_path, request)
    assert event["parents"] == [fx.CID.decode(a)] and event["payload"]["sources"] == [fx.CID.decode(a)]
    assert event["payload"]["origin"] == "harness" and event["payload"]["kind"] == "intervention"
    assert event["payload"]["depth"] == 1
    assert (tmp_path / fx.cid_text(event["payload"]["payload"])).read_bytes() == "Which? ü".encode()
    assert journal(tmp_path, s)[-1] == {"intervention": {"event": fx.CID.decode(request)}}
    whole = node(tmp_path, s.record_navigation_request(s.catalog(J(msgs), 10**6), "p"))
    assert whole["parents"] == fx.cid_set(fx.CID.decode(c["cid"]) for c in page["candidates"])

    empty = node(tmp_path, s.record_navigation_request('{"candidates":[]}', ""))
    assert empty["parents"] == [] and empty["payload"]["sources"] == [] and empty["payload"]["depth"] == 1

    retrieval = node(tmp_path, json.loads(s.re_read(a, 0, 1))["retrieval"])["payload"]["parts"][0]["event"]
    before = s.head()
    for catalog, error in [
        ({"candidates": [{"cid": page["host_pinned"][0]}]},
         "frame access denied: harness or generated material is not relevance evidence"),
        ({"candidates": [{"cid": fx.cid_text(retrieval)}]},
         "frame access denied: harness or generated material is not relevance evidence"),
        ({"candidates": [{"cid": s.run_id()}]},
         "frame access denied: harness or generated material is not relevance evidence"),
        ({}, "frame integrity: catalog has no candidate array"),
        ([], "frame integrity: catalog has no candidate array"),
        ({"candidates": {"cid": a}}, "frame integrity: catalog has no candidate array"),
        ({"candidates": [{"cid": a}, {"cid": 7}]}, "frame integrity: catalog card has no CID"),
        ({"candidates": [{"cid": a}, "card"]}, "frame integrity: catalog card has no CID"),
        ({"candidates": [{"cid": a}, {}]}, "frame integrity: catalog card has no CID"),
    ]:
        with pytest.raises(ValueError, match="^" + re.escape(error) + "$"):
            s.record_navigation_request(json.dumps(catalog), "p")
    with pytest.raises(ValueError, match=r"^frame integrity: invalid CID: "):
        s.record_navigation_request('{"candidates":[{"cid":"bogus"}]}', "p")
    with pytest.raises(ValueError, match=r"^trailing characters at line 1 column 3$"):
        s.record_navigation_request("{}x", "p")
    assert s.head() == before


# ---------------------------------------------------------------------------------------------
# independent checks over generated conversations

TEXT = st.text(alphabet=st.characters(blacklist_categories=("Cs",)), max_size=40)
# floats only where Python's shortest form is the system's layout too
FLOAT = st.floats(allow_nan=False, allow_infinity=False).filter(lambda f: json.dumps(f) == fx.compact_json(f))
SCALAR = st.one_of(TEXT, st.integers(-2**63, 2**64 - 1), FLOAT, st.booleans(), st.none())
MESSAGE = st.one_of(
    st.builds(lambda role, content: {"role": role, "content": content},
              st.sampled_from(["user", "assistant", "system"]), st.one_of(TEXT, st.lists(SCALAR, max_size=3))),
    SCALAR,
    st.dictionaries(TEXT, SCALAR, max_size=3),
)


def packet_texts(original, kept):
    """Every packet text "[" + elided messages + "]" that leaves `kept` in place as a subsequence of
    `original` (equal messages may stand in for each other)."""
    texts = [J(x) for x in original]
    wanted = [J(x) for x in kept]

    def embeddings(i, j):
        if j == len(wanted):
            yield []
            return
        for k in range(i, len(texts)):
            if texts[k] == wanted[j]:
                for rest in embeddings(k + 1, j + 1):
                    yield [k] + rest

    for positions in embeddings(0, 0):
        yield "[" + ",".join(t for k, t in enumerate(texts) if k not in positions) + "]"


def read_all(s, packet, step):
    data, offset = b"", 0
    while True:
        page = json.loads(s.re_read(packet, offset, step))
        data += bytes(page["bytes"])
        if page["complete"]:
            return data
        offset = page["next_offset"]


@settings(max_examples=40)
@given(st.lists(MESSAGE, max_size=12), st.integers(0, 1500), st.integers(1, 64))
def test_projections_fit_and_packets_hold_the_elided_messages(msgs, budget, step):
    s = Session(ROOMY)
    try:
        out = s.project(J(msgs), budget)
    except ValueError as e:
        assert str(e) in {BUDGET + "projection bytes", BUDGET + "protected inputs and re-read pointer do not fit"}
        return
    assert size(out) <= budget
    rendered = json.loads(out)
    if J(rendered) == J(msgs):
        return
    packet = packet_of(out)
    kept = [x for x in rendered if not (isinstance(x, dict) and x.get("content") == NOTICE.format(packet))]
    assert read_all(s, packet, step).decode() in set(packet_texts(msgs, kept))


@settings(max_examples=40)
@given(st.lists(MESSAGE, min_size=1, max_size=10), st.data())
def test_selections_fit_and_packets_hold_the_elided_messages(msgs, data):
    s = Session(ROOMY)
    page = json.loads(s.catalog(J(msgs), 10**6))
    offered = [c["cid"] for c in page["candidates"]]
    chosen = data.draw(st.lists(st.sampled_from(offered), unique=True) if offered else st.just([]))
    budget = data.draw(st.integers(0, 2000))
    try:
        out = s.project_selection(J(msgs), chosen, budget)
    except ValueError as e:
        assert re.match(r"^(harness budget exhausted: (projection bytes|protected inputs and re-read pointer do "
                        r"not fit)|invalid proposal: (selection drops pinned input or unseen result|selection "
                        r"splits a tool exchange))$", str(e)), str(e)
        return
    assert size(out) <= budget
    if J(json.loads(out)) == J(msgs):
        return
    packet = packet_of(out)
    kept = [x for x in json.loads(out) if not (isinstance(x, dict) and x.get("content") == NOTICE.format(packet))]
    assert read_all(s, packet, 16384).decode() in set(packet_texts(msgs, kept))


@settings(max_examples=30)
@given(st.lists(st.dictionaries(st.sampled_from(["role", "content", "x"]), st.one_of(TEXT, SCALAR), max_size=3),
                max_size=10),
       st.integers(0, 2**64 - 1))
def test_catalog_sizes_agree_with_python(msgs, budget):
    s = Session(ROOMY)
    page = json.loads(s.catalog(J(msgs), budget))
    pinned = set(page["host_pinned"])
    for card in page["candidates"]:
        assert card["cid"] not in pinned and card["pairs"] == []
    ordinary = [msg for msg in msgs if fx.message_role(msg) not in ("system", "developer")]
    assert [c["bytes"] for c in page["candidates"]] == [size(J(msg)) + 1 for msg in ordinary]
    assert [c["excerpt"] for c in page["candidates"]] == [
        msg["content"][:160] if isinstance(msg.get("content"), str) else "" for msg in ordinary]
    harness = [msg for msg in msgs if fx.message_role(msg) in ("system", "developer")]
    assert len(page["host_pinned"]) == len(harness)
    if msgs:
        note = size(J({"content": NOTICE.format(s.run_id()), "role": "user"}))
        reserved = 2 + note + sum(size(J(msg)) + 1 for msg in harness)
    else:
        reserved = 2
    assert page["max_bytes"] == max(budget - reserved, 0)


# ---------------------------------------------------------------------------------------------
# bad input: a result or one fixed error, never a crash; budget refusals keep the session live

FIXED = re.compile(r"^(harness budget exhausted: .+|invalid proposal: .+|frame access denied: .+|"
                   r"frame integrity: (invalid CID|CID is not the content-addressable profile).*)$")


@settings(max_examples=60)
@given(st.lists(MESSAGE, max_size=8), st.lists(st.one_of(TEXT, st.just("pick")), max_size=4),
       st.integers(0, 2**64 - 1), st.integers(0, 2**64 - 1), st.sampled_from([0, 1, 7, 500, 2**64 - 1]))
def test_bad_input_gives_a_result_or_a_fixed_error(msgs, texts, offset, max_bytes, budget):
    s = Session(json.dumps({"max_slice_bytes": 2**64 - 1, "max_fetched_bytes": 2**64 - 1,
                            "max_navigation_calls": 100}))
    page = json.loads(s.catalog(J(msgs), budget))
    offered = [c["cid"] for c in page["candidates"]] + page["host_pinned"]
    picked = [offered[len(t) % len(offered)] if t == "pick" and offered else t for t in texts]
    calls = [
        lambda: s.project(J(msgs), budget),
        lambda: s.project_selection(J(msgs), picked, budget),
        lambda: s.re_read(picked[0] if picked else "", offset, max_bytes),
        lambda: s.re_read(offered[0] if offered else s.run_id(), offset, max_bytes),
        lambda: s.record_navigation_request(json.dumps({"candidates": [{"cid": c} for c in picked]}), "p"),
    ]
    for call in calls:
        try:
            call()
        except ValueError as e:
            assert FIXED.match(str(e)), str(e)
    s.ensure_writer()
    for c in offered[:2]:
        page = json.loads(s.re_read(c, 0, 2**64 - 1))
        assert page["complete"] and page["offset"] == 0


# ---------------------------------------------------------------------------------------------
# restore


def test_round_trip_through_restore(tmp_path):
    s = Session("{}", str(tmp_path))
    msgs = [{"role": "system", "content": "S"}, "a" * 50, "b", "q"]
    page = cards(s, msgs)
    q = page["candidates"][-1]["cid"]
    packet = packet_of(s.project_selection(J(msgs), [q], 10**6))
    pages = [s.re_read(packet, 0, 20), s.re_read(packet, 20, 100), s.re_read(page["candidates"][0]["cid"], 3, 4)]
    request = s.record_navigation_request(json.dumps(page), "which?")
    head, run = s.head(), s.run_id()
    del s
    gc.collect()
    r = Session.restore(str(tmp_path), head, "local-session")
    assert r.run_id() == run
    assert [json.loads(r.re_read(packet, off, n))["bytes"] for off, n in ((0, 20), (20, 100))] == \
        [json.loads(p)["bytes"] for p in pages[:2]]
    # pages returned before the restore still trace back to their retrieval events
    r.project(J(["x", {"role": "tool", "tool_call_id": "c", "content": pages[2]}]), 10**6)
    tail = node(tmp_path, fx.cid_text(journal(tmp_path, r)[-1]["intervention"]["event"]))
    parts = node(tmp_path, json.loads(pages[2])["retrieval"])["payload"]["parts"]
    assert parts[0]["event"] in tail["parents"] and tail["payload"]["origin"] == "harness"
    assert r.record_navigation_request(json.dumps(page), "which?") != request  # a later position


USER = [{"role": "user", "content": "a" * 300}, {"role": "user", "content": "q"}]
TOOLS = [{"role": "tool", "tool_call_id": "c%d" % i, "content": "r"} for i in range(3)]


def over_time(s):
    s.account_navigation_elapsed(json.loads(s.config())["max_elapsed_ms"])


@pytest.mark.parametrize("config, msgs, steps", [
    ({}, USER, [(lambda s: s.project(J(USER), 10), BUDGET + "projection bytes")]),
    ({}, USER, [(lambda s: s.project(J(USER), 100), BUDGET + "protected inputs and re-read pointer do not fit")]),
    ({}, USER, [(over_time, None), (lambda s: s.project(J(USER), 10**6), BUDGET + "navigation elapsed time")]),
    ({}, USER, [(lambda s: s.project_selection(J(USER), ["nope"], 10**6), "frame integrity: invalid CID: Failed to parse multihash")]),
    ({}, USER, [(lambda s: s.project_selection(J(USER), [], 10**6),
                 "invalid proposal: selection drops pinned input or unseen result")]),
    ({"max_retries": 0}, USER, [
        (lambda s: s.project_selection(J(USER), [s.run_id()], 10**6),
         "invalid proposal: duplicate or unauthorized selection"),
        (lambda s: s.project_selection(J(USER), [], 10**6), BUDGET + "navigation retry or no-progress bound")]),
    ({}, USER, [(over_time, None),
                (lambda s: s.project_selection(J(USER), [], 10**6), BUDGET + "navigation elapsed time")]),
    ({"max_catalog_entries": 2}, TOOLS, [(lambda s: s.catalog(J(TOOLS), 10**6),
                                          BUDGET + "protected catalog entries")]),
    ({}, USER, [(over_time, None), (lambda s: s.catalog(J(USER), 10**6), BUDGET + "navigation elapsed time")]),
    ({}, USER, [(lambda s: s.record_messages(J(USER + [7])),
                 "frame integrity: transcript message has no admitted role or item type")]),
])
def test_a_refused_navigation_call_leaves_the_working_messages(tmp_path, config, msgs, steps):
    """A refused call that admitted and journaled new messages leaves the working message list as
    it was: the same messages recorded next are matched as a session restored from its head
    matches them, so the two append the same kinds of records naming the same number of events."""
    live = Session(json.dumps(config), str(tmp_path / "live"))
    for step, error in steps:
        if error is None:
            step(live)
            continue
        with pytest.raises(ValueError) as e:
            step(live)
        assert str(e.value) == error
    live.ensure_writer()
    head = live.head()
    shutil.copytree(tmp_path / "live", tmp_path / "copy")
    restored = Session.restore(str(tmp_path / "copy"), head, "local-session")
    appended = []
    for s, directory in ((live, tmp_path / "live"), (restored, tmp_path / "copy")):
        since = s.head()
        s.record_messages(J(msgs))
        appended.append(kinds_since(directory, s.head(), since))
        assert s.restored_messages() == J(msgs)
    assert appended[0] == appended[1] == ["observation"] * len(msgs) + ["transcript"]


OPS = st.lists(st.one_of(
    st.tuples(st.just("project"), st.integers(0, 400)),
    st.tuples(st.just("select"), st.integers(0, 3)),
    st.tuples(st.just("read"), st.integers(0, 40), st.integers(1, 30)),
    st.tuples(st.just("ask"), st.integers(0, 3)),
    st.tuples(st.just("turn"),),
), max_size=8)


@settings(max_examples=15)
@given(st.lists(MESSAGE, min_size=1, max_size=6), OPS)
def test_random_navigation_restores(tmp_path_factory, msgs, ops):
    directory = tmp_path_factory.mktemp("nav")
    s = Session(ROOMY, str(directory))
    pointers, pages = [], []
    for op in ops:
        try:
            if op[0] == "project":
                out = s.project(J(msgs), op[1])
                if "Earlier material is retained" in out:
                    pointers.append(packet_of(out))
            elif op[0] == "select":
                offered = [c["cid"] for c in cards(s, msgs)["candidates"]]
                out = s.project_selection(J(msgs), offered[op[1]:], 10**6)
                if "Earlier material is retained" in out:
                    pointers.append(packet_of(out))
                pointers.extend(offered[:1])
            elif op[0] == "read" and pointers:
                call = (pointers[op[1] % len(pointers)], op[1], op[2])
                pages.append(call + (s.re_read(*call),))
            elif op[0] == "ask":
                s.record_navigation_request(json.dumps({"candidates": cards(s, msgs)["candidates"][op[1]:]}), "q")
            elif op[0] == "turn":
                s.start_turn()
        except ValueError as e:
            assert FIXED.match(str(e)), str(e)
    head = s.head()
    del s
    gc.collect()
    r = Session.restore(str(directory), head, "local-session")
    for pointer, offset, n, text in pages:
        again = json.loads(r.re_read(pointer, offset, n))
        assert again["bytes"] == json.loads(text)["bytes"] and again["total_bytes"] == json.loads(text)["total_bytes"]
    if pages:  # a page of the first life is still a retrieval return
        r.record_tool_return(re_read_call(r, {"role": "user", "content": "go"}), pages[0][3].encode(), "retrieval")


def test_method_surface():
    import inspect
    assert str(inspect.signature(Session.project_selection)) == "(self, /, messages_json, selected_cids, max_bytes)"
    assert Session.re_read.__text_signature__ == "($self, cid, offset, max_bytes)"
    assert Session.re_read.__doc__ == "Retrieve a bounded page; access and byte limits remain host decisions."
    assert Session.project.__doc__ == "Project caller-supplied role/content messages under the host budget."
    assert Session.catalog.__doc__ is None and Session.record_navigation_request.__doc__ is None
    s = Session()
    with pytest.raises(TypeError):
        s.project("[]")
    with pytest.raises(TypeError, match="messages_json"):
        s.catalog(b"[]", 1)
    with pytest.raises(ValueError, match=r"^invalid type: map, expected a sequence at line 1 column 0$|^invalid"):
        s.project("{}", 1)



# ---------------------------------------------------------------------------------------------
# a page handed back to the model as the result of a "re_read" tool call

RE_READ_CALL = {"function": {"arguments": {"cid": "x"}, "name": "re_read"}, "id": "c1"}
ENVELOPE = {"role": "assistant", "content": None, "tool_calls": [
    {"id": "c1", "type": "function", "function": {"name": "re_read", "arguments": '{"cid":"x"}'}}]}


def re_read_call(s, user):
    """A request, its reply and a batch of one started "re_read" call; the invocation."""
    r = json.loads(s.record_rendered_request('{"model":"m"}', "openai", J([user])))
    reply = s.record_reply(r["id"], b"raw reply")
    [invocation] = s.begin_tool_batch(reply, J([RE_READ_CALL]), J([user, ENVELOPE]))
    s.start_tool_call(invocation)
    return invocation


@pytest.mark.parametrize("restart", [False, True])
@pytest.mark.parametrize("pointer", ["event", "packet"])
def test_a_page_is_accepted_as_a_retrieval_return(tmp_path, pointer, restart):
    """The page text, returned verbatim as the "retrieval" return of a "re_read" call, is accepted,
    in the session that read it and in one restored from its head; one byte changed is refused."""
    s = Session("{}", str(tmp_path))
    user = {"role": "user", "content": "abcdefgh"}
    if pointer == "event":
        offset = 3
        page = s.re_read(cards(s, [user])["candidates"][0]["cid"], offset, 5)
    else:  # 'h","i' of '["abcdefgh","ijk"]': two units, two parts
        offset = 9
        q = cards(s, ["abcdefgh", "ijk", user])["candidates"][2]["cid"]
        page = s.re_read(packet_of(s.project_selection(J(["abcdefgh", "ijk", user]), [q], 10**6)), offset, 5)
        assert json.loads(page)["text"] == 'h","i'
    if restart:
        head = s.head()
        del s
        gc.collect()
        s = Session.restore(str(tmp_path), head, "local-session")
    invocation = re_read_call(s, user)
    changed = page.replace('"offset":%d' % offset, '"offset":%d' % (offset - 1))
    assert len(changed) == len(page) and sum(a != b for a, b in zip(changed, page)) == 1
    with pytest.raises(ValueError, match=r"^frame integrity: retrieval return has no exact admitted receipt$"):
        s.record_tool_return(invocation, changed.encode(), "retrieval")
    returned = s.record_tool_return(invocation, page.encode(), "retrieval")
    parts = node(tmp_path, json.loads(page)["retrieval"])["payload"]["parts"]
    assert parts and {bytes(p["event"]) for p in parts} <= {bytes(c) for c in node(tmp_path, returned)["parents"]}


# ---------------------------------------------------------------------------------------------
# the record verifier re-derives every retrieval receipt (restore of hand-altered journals)

INTEGRITY = "frame integrity: "


def with_body(**changes):
    def alter(receipt, store):
        receipt["payload"] = {**receipt["payload"], **changes}
        receipt["parents"] = fx.cid_set([receipt["payload"]["pointer"]] +
                                        [p["event"] for p in receipt["payload"]["parts"]])
    return alter


def with_part(i, **changes):
    def alter(receipt, store):
        parts = [dict(p) for p in receipt["payload"]["parts"]]
        parts[i].update(changes)
        receipt["payload"] = {**receipt["payload"], "parts": parts}
    return alter


def with_parts(count):
    def alter(receipt, store):
        with_body(parts=receipt["payload"]["parts"][:count])(receipt, store)
    return alter


def with_payload(data):
    def alter(receipt, store):
        receipt["payload"] = {**receipt["payload"], "payload": store.put_material(data)}
    return alter


def with_parents(pick):
    def alter(receipt, store):
        receipt["parents"] = fx.cid_set(pick(receipt["payload"]))
    return alter


def absent_payload(receipt, store):
    receipt["payload"] = {**receipt["payload"], "payload": fx.raw_cid(b"never stored")}


def both(*alterations):
    def alter(receipt, store):
        for a in alterations:
            a(receipt, store)
    return alter


@pytest.mark.parametrize("alter, error", [
    (None, None),
    (with_body(span=fx.span(1, 8)), "retrieval receipt declares an invalid or oversized range"),
    (with_body(span=fx.span(2, 1)), "retrieval receipt declares an invalid or oversized range"),
    (with_body(span=fx.span(0, 16385), total=20000), "retrieval receipt declares an invalid or oversized range"),
    (with_body(total=8), "retrieval range or retained bytes differ"),
    # the totals are compared before the page material is looked for
    (both(with_body(total=8), absent_payload), "retrieval range or retained bytes differ"),
    (with_payload(b"12,4"), "retrieval range or retained bytes differ"),
    (with_parts(1), "retrieval range or retained bytes differ"),
    (with_parents(lambda body: [body["pointer"]]), "retrieval receipt parents differ from followed pointer"),
    (with_parents(lambda body: [p["event"] for p in body["parts"]]),
     "retrieval receipt parents differ from followed pointer"),
    (with_part(0, span=fx.span(0, 1)), "retrieval artifact provenance differs"),
    (with_part(1, span=fx.span(1, 2)), "retrieval artifact provenance differs"),
    (lambda receipt, store: with_part(0, source=receipt["payload"]["parts"][1]["source"])(receipt, store),
     "retrieval artifact provenance differs"),
    # the two retrieval events exchanged: each presents the other unit's bytes
    (lambda receipt, store: both(with_part(0, event=receipt["payload"]["parts"][1]["event"]),
                                 with_part(1, event=receipt["payload"]["parts"][0]["event"]))(receipt, store),
     "retrieval artifact provenance differs"),
])
def test_the_verifier_rederives_a_retrieval_receipt(tmp_path, alter, error):
    """A page of two units ('12,3' of '[12,34]') read in a live run; its receipt altered and
    journaled in place of the real one by the independent writer, restore refuses it."""
    s, packet = pointer_session(tmp_path)
    page = json.loads(s.re_read(packet, 1, 4))
    assert page["text"] == "12,3"
    run, head = s.run_id(), s.head()
    del s
    gc.collect()
    [before] = node(tmp_path, head)["parents"]
    receipt = node(tmp_path, page["retrieval"])
    assert len(receipt["payload"]["parts"]) == 2
    store = fx.Store(tmp_path)
    if alter is not None:
        alter(receipt, store)
    writer = fx.JournalWriter(store)
    writer.run, writer.head = fx.CID.decode(run), before
    writer.append({"retrieval": {"receipt": store.put_record(receipt)}})
    writer.commit()
    if error is None:
        restored = Session.restore(str(tmp_path), fx.cid_text(writer.head), "local-session")
        assert fx.cid_text(writer.head) == head  # the writer made the live run's node again
        assert json.loads(restored.re_read(packet, 1, 4))["bytes"] == page["bytes"]
        return
    with pytest.raises(ValueError) as e:
        Session.restore(str(tmp_path), fx.cid_text(writer.head), "local-session")
    assert str(e.value) == INTEGRITY + error


def test_a_card_counts_its_unpinned_harness_partner():
    """A delivered re-read result is harness material; once dispatched and no longer the last tool
    result it is unprotected, so it is not pinned: it gets no card, and its bytes + 1 join the card
    of the tool call it answers. The reserved bytes plus the chosen cards' bytes are the length of
    the rendered list."""
    s = Session()
    user = {"role": "user", "content": "abcdefgh"}
    page = s.re_read(cards(s, [user])["candidates"][0]["cid"], 0, 4)
    invocation = re_read_call(s, user)
    s.record_tool_return(invocation, page.encode(), "retrieval")
    delivered = {"role": "tool", "tool_call_id": "c1", "content": page}
    s.record_tool_delivery(invocation, J(delivered))
    request = json.loads(s.record_rendered_request('{"model":"m"}', "openai", J([user, ENVELOPE, delivered])))
    s.record_reply(request["id"], b"second reply")
    msgs = [user, ENVELOPE, delivered, {"role": "user", "content": "next"},
            {"role": "tool", "tool_call_id": "c2", "content": "r"}]
    page = cards(s, msgs)
    assert page["host_pinned"] == []
    assert [(c["role"], c["pairs"], c["required"], c["bytes"]) for c in page["candidates"]] == [
        ("user", [], False, size(J(user)) + 1),
        ("assistant", ["c1"], False, size(J(ENVELOPE)) + 1 + size(J(delivered)) + 1),
        ("user", [], True, size(J(msgs[3])) + 1),
        ("tool", ["c2"], True, size(J(msgs[4])) + 1)]
    reserved = 2 + size(J({"content": NOTICE.format(s.run_id()), "role": "user"}))
    assert page["max_bytes"] == 10**6 - reserved
    chosen = page["candidates"][1:]
    out = s.project_selection(J(msgs), [c["cid"] for c in chosen], 10**6)
    assert json.loads(out)[1:] == msgs[1:]
    assert size(out) == reserved + sum(c["bytes"] for c in chosen)
