"""The `data` submodule: CSV into SQLite, capped queries and column summaries.

Peers: Python's csv, sqlite3 and statistics modules and the sqlite3 shell.
"""

import csv
import io
import math
import os
import pathlib
import random
import re
import shutil
import sqlite3
import statistics
import signal
import subprocess
import sys
import time
import errno

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from dorv_agent._dorv_agent import data

REGISTRY_DDL = (
    "CREATE TABLE IF NOT EXISTS __datasets (\n"
    "             table_name  TEXT PRIMARY KEY,\n"
    "             source      TEXT,\n"
    "             row_count   INTEGER NOT NULL,\n"
    "             ingested_at INTEGER NOT NULL\n"
    "         )"
)
INVALID_ID = "invalid SQL identifier `{}`: table names may not be empty or contain NUL / double-quote characters"


def write(path, content):
    path.write_bytes(content if isinstance(content, bytes) else content.encode())
    return path


def peer(db):
    """A read-only look at the database through Python's own sqlite3 module."""
    return sqlite3.connect(f"file:{db}?mode=ro", uri=True)


def registry(db):
    with peer(db) as c:
        return {row[0]: row[1:] for row in c.execute("SELECT table_name, source, row_count, ingested_at FROM __datasets")}


def table_rows(db, table):
    with peer(db) as c:
        return c.execute(f'SELECT * FROM "{table}"').fetchall()


def data_error(fn, *args, **kwargs):
    with pytest.raises(data.DataError) as e:
        fn(*args, **kwargs)
    assert type(e.value) is data.DataError
    return str(e.value)


# ---------------------------------------------------------------- surface


def test_submodule_surface():
    assert data.__all__ == ["IngestReport", "ColumnInfo", "load_csv_to_sqlite", "query", "summarize", "DataError"]
    for cls in (data.IngestReport, data.ColumnInfo):
        assert cls.__module__ == "dorv_agent._dorv_agent.data"
        with pytest.raises(TypeError):
            cls()
    assert data.IngestReport.__qualname__ == "IngestReport"
    assert data.DataError.__module__ == "_dorv_agent"
    assert data.DataError.__qualname__ == "PyDataError"
    assert data.DataError.__doc__ is None
    assert data.DataError.__bases__ == (Exception,)
    assert data.IngestReport.__doc__ == (
        "What [`load_csv_to_sqlite`] did: the table it (re)created plus the inferred\n"
        "per-column schema. Mirrors [`IngestReport`]; frozen because ingest reports\n"
        "are immutable facts."
    )
    assert data.ColumnInfo.__doc__ == "One column's inferred schema, exposed inside a [`PyIngestReport`]."
    assert data.IngestReport.table.__doc__ == "The table the CSV was loaded into (dropped + recreated)."
    assert data.IngestReport.row_count.__doc__ == "Number of data rows inserted (header excluded)."
    assert data.IngestReport.columns.__doc__ == "One [`PyColumnInfo`] per CSV column, in header order."
    assert data.ColumnInfo.name.__doc__ == "The literal column name (verbatim from the CSV header)."
    assert data.ColumnInfo.null_count.__doc__ == "How many cells in this column were empty (stored as `NULL`)."
    assert [n for n in vars(data.IngestReport) if not n.startswith("__")] == ["table", "row_count", "columns", "source"]
    assert [n for n in vars(data.ColumnInfo) if not n.startswith("__")] == ["name", "dtype", "null_count"]
    assert data.load_csv_to_sqlite.__text_signature__ == "(csv_path, db_path, table)"
    assert data.query.__text_signature__ == "(db_path, sql, row_cap=None)"
    assert data.summarize.__text_signature__ == "(db_path, table)"
    assert data.query.__doc__.startswith("Run `sql` against the database at `db_path` and return up to `row_cap` rows\n")
    assert data.summarize.__doc__.endswith("computed (and pinned against pandas) in `dorv-data` (step 21.1).")
    assert data.load_csv_to_sqlite.__module__ == "data"


def test_report_objects(tmp_path):
    csv_path = write(tmp_path / "r.csv", "a,b\n1,x\n2,\n3,y\n")
    report = data.load_csv_to_sqlite(csv_path, tmp_path / "r.db", "t")
    assert repr(report) == "IngestReport(table='t', row_count=3, columns=2)"
    assert report.table == "t" and report.row_count == 3
    assert report.source == str(csv_path)
    first, second = report.columns, report.columns
    assert first is not second
    assert all(a is not b for a, b in zip(first, second))
    assert [(c.name, c.dtype, c.null_count) for c in first] == [(c.name, c.dtype, c.null_count) for c in second]
    assert [repr(c) for c in first] == [
        "ColumnInfo(name='a', dtype='integer', null_count=0)",
        "ColumnInfo(name='b', dtype='text', null_count=1)",
    ]
    with pytest.raises(AttributeError):
        report.table = "u"
    with pytest.raises(AttributeError):
        first[0].name = "z"


def test_source_is_the_display_form_of_the_path(tmp_path):
    raw = os.fsencode(tmp_path) + b"/bad\xffname.csv"
    with open(raw, "wb") as f:
        f.write(b"a\n1\n")
    db = tmp_path / "d.db"
    report = data.load_csv_to_sqlite(os.fsdecode(raw), db, "t")
    assert report.source == str(tmp_path) + "/bad\ufffdname.csv"
    assert registry(db)["t"][0] == report.source


def test_argument_conversion(tmp_path):
    db = tmp_path / "a.db"
    with pytest.raises(TypeError, match=r"^argument 'db_path': "):
        data.query(b"/tmp/x.db", "SELECT 1")
    with pytest.raises(TypeError, match=r"^argument 'db_path': "):
        data.query(5, "SELECT 1")
    with pytest.raises(TypeError, match=r"^argument 'sql': 'int' object is not an instance of 'str'$"):
        data.query(db, 5)
    with pytest.raises(TypeError, match=r"^argument 'table': 'NoneType'|^argument 'table': 'None' is not"):
        data.summarize(db, None)
    with pytest.raises(TypeError, match=r"missing 1 required positional argument: 'table'"):
        data.load_csv_to_sqlite("x.csv", db)
    with pytest.raises(OverflowError):
        data.query(db, "SELECT 1", row_cap=-1)
    with pytest.raises(TypeError, match=r"^argument 'row_cap': "):
        data.query(db, "SELECT 1", row_cap=1.5)
    assert not db.exists()  # refused before the store was opened

    class FsPath:
        def __fspath__(self):
            return str(db)

    assert data.query(FsPath(), "SELECT 1 AS n") == [{"n": 1}]
    assert data.query(db_path=str(db), sql="SELECT 2 AS n", row_cap=None) == [{"n": 2}]


# ---------------------------------------------------------------- store


def test_registry_and_journal_mode_of_a_file_database(tmp_path):
    db = tmp_path / "a" / "b" / "c.db"
    assert data.query(db, "SELECT 1 AS n") == [{"n": 1}]
    assert db.is_file()
    with peer(db) as c:
        (sql,) = c.execute("SELECT sql FROM sqlite_master WHERE name = '__datasets'").fetchone()
        (mode,) = c.execute("PRAGMA journal_mode").fetchone()
    # SQLite keeps the creation text byte for byte, without its IF NOT EXISTS clause.
    assert sql == REGISTRY_DDL.replace("IF NOT EXISTS ", "")
    assert len(REGISTRY_DDL) == 209
    assert mode == "wal"
    # Opening again leaves one registry with its rows.
    write(tmp_path / "x.csv", "a\n1\n")
    data.load_csv_to_sqlite(tmp_path / "x.csv", db, "x")
    before = registry(db)
    data.query(db, "SELECT 1")
    assert registry(db) == before
    with peer(db) as c:
        assert c.execute("SELECT COUNT(*) FROM sqlite_master WHERE name = '__datasets'").fetchone() == (1,)


def test_memory_database_is_new_on_every_call():
    assert data.query(":memory:", "CREATE TABLE t (a)") == []
    assert data.query(":memory:", "SELECT name FROM sqlite_master WHERE type = 'table'") == [{"name": "__datasets"}]


def test_open_failures(tmp_path):
    bogus = write(tmp_path / "not.db", b"this is not a database, just some text" * 100)
    assert data_error(data.query, bogus, "SELECT 1") == "sqlite error: file is not a database"
    blocker = write(tmp_path / "file", "x")
    assert data_error(data.query, blocker / "sub" / "d.db", "SELECT 1") == "io error: Not a directory (os error 20)"
    # A NUL inside the path is refused as Python's os functions refuse it, before anything is opened.
    for path in (str(tmp_path / "a\0b" / "d.db"), str(tmp_path / "a\0b.db")):
        with pytest.raises(ValueError, match="^embedded null byte$"):
            data.query(path, "SELECT 1")
    assert not (tmp_path / "a").exists()


# ---------------------------------------------------------------- type inference

INFERENCE = [
    # cells, declared type, typeof() of each stored cell, stored values
    (["007", "+5", "-0"], "INTEGER", ["integer"] * 3, [7, 5, 0]),
    (["1", "2.5"], "REAL", ["real", "real"], [1.0, 2.5]),
    (["9223372036854775807", "-9223372036854775808"], "INTEGER", ["integer"] * 2, [2**63 - 1, -(2**63)]),
    (["9223372036854775808"], "REAL", ["real"], [9223372036854775808.0]),
    (["5.", ".5", "1e3", "-inf", "Infinity", "1E-2"], "REAL", ["real"] * 6,
     [5.0, 0.5, 1000.0, -math.inf, math.inf, 0.01]),
    (["1e999"], "REAL", ["real"], [math.inf]),
    (["1_000"], "TEXT", ["text"], ["1_000"]),
    (["0x1A"], "TEXT", ["text"], ["0x1A"]),
    (["."], "TEXT", ["text"], ["."]),
    (["1e"], "TEXT", ["text"], ["1e"]),
    ([" 1"], "TEXT", ["text"], [" 1"]),
    (["1", " "], "TEXT", ["text", "text"], ["1", " "]),
    (["1", "", "2"], "INTEGER", ["integer", "null", "integer"], [1, None, 2]),
    (["", ""], "INTEGER", ["null", "null"], [None, None]),
    (["2.5", "abc"], "TEXT", ["text", "text"], ["2.5", "abc"]),
]


@pytest.mark.parametrize("cells,declared,types,values", INFERENCE)
def test_inferred_types_seen_through_sqlite3(tmp_path, cells, declared, types, values):
    body = "".join(f"{c},{i}\n" for i, c in enumerate(cells))
    db = tmp_path / "i.db"
    report = data.load_csv_to_sqlite(write(tmp_path / "i.csv", "col,n\n" + body), db, "t")
    assert report.columns[0].dtype == declared.lower()
    assert report.columns[0].null_count == values.count(None)
    with peer(db) as c:
        assert c.execute("SELECT type FROM pragma_table_info('t') WHERE name = 'col'").fetchone() == (declared,)
        got = c.execute("SELECT typeof(col), col FROM t ORDER BY n").fetchall()
    assert [g[0] for g in got] == types
    assert [g[1] for g in got] == values


def test_nan_counts_as_a_value_but_is_stored_as_null(tmp_path):
    db = tmp_path / "n.db"
    report = data.load_csv_to_sqlite(write(tmp_path / "n.csv", "x\nNaN\n1.5\n"), db, "t")
    assert [(c.dtype, c.null_count) for c in report.columns] == [("real", 0)]
    assert table_rows(db, "t") == [(None,), (1.5,)]


def test_header_only_file(tmp_path):
    db = tmp_path / "h.db"
    report = data.load_csv_to_sqlite(write(tmp_path / "h.csv", "a,b\n"), db, "t")
    assert report.row_count == 0
    assert [(c.name, c.dtype, c.null_count) for c in report.columns] == [("a", "integer", 0), ("b", "integer", 0)]
    with peer(db) as c:
        assert c.execute("SELECT name, type FROM pragma_table_info('t')").fetchall() == [("a", "INTEGER"), ("b", "INTEGER")]
    assert table_rows(db, "t") == []
    assert registry(db)["t"][1] == 0


def test_all_empty_column(tmp_path):
    db = tmp_path / "e.db"
    report = data.load_csv_to_sqlite(write(tmp_path / "e.csv", "a,b\n,1\n,2\n,3\n"), db, "t")
    assert [(c.dtype, c.null_count) for c in report.columns] == [("integer", 3), ("integer", 0)]
    assert table_rows(db, "t") == [(None, 1), (None, 2), (None, 3)]


def test_quoted_names_are_single_identifiers(tmp_path):
    db = tmp_path / "q.db"
    header = '"we""ird",with space,"semi;colon"\n'
    csv_path = write(tmp_path / "q.csv", header + '1,2,"x; DROP TABLE __datasets; --"\n')
    for table in ["my table", "x.y", "Robert'); DROP TABLE t;--", "ünï"]:
        report = data.load_csv_to_sqlite(csv_path, db, table)
        assert report.table == table
        with peer(db) as c:
            cols = [r[0] for r in c.execute("SELECT name FROM pragma_table_info(?)", (table,))]
        assert cols == ['we"ird', "with space", "semi;colon"]
        assert table_rows(db, table) == [(1, 2, "x; DROP TABLE __datasets; --")]
    assert sorted(registry(db)) == sorted(["my table", "x.y", "Robert'); DROP TABLE t;--", "ünï"])


@pytest.mark.parametrize("name", ["", 'a"b', "a\0b", "__datasets", "__DATASETS"])
def test_invalid_table_names_are_refused_before_reading(tmp_path, name):
    db = tmp_path / "v.db"
    data.load_csv_to_sqlite(write(tmp_path / "ok.csv", "a\n1\n"), db, "keep")
    before = registry(db)
    assert data_error(data.load_csv_to_sqlite, tmp_path / "missing.csv", db, name) == INVALID_ID.format(name)
    assert registry(db) == before
    assert table_rows(db, "keep") == [(1,)]


# ---------------------------------------------------------------- CSV errors

CSV_ERRORS = [
    ("a,b\n1,2\n3\n", "csv error: CSV error: record 2 (line: 3, byte: 8): found record with 1 fields, but the previous record has 2 fields"),
    ("a,b\n1,2,3\n", "csv error: CSV error: record 1 (line: 2, byte: 4): found record with 3 fields, but the previous record has 2 fields"),
    ("a,b\r\n\"x\ny\",2\r\n3,4,5\r\n",
     "csv error: CSV error: record 2 (line: 4, byte: 14): found record with 3 fields, but the previous record has 2 fields"),
    # an unterminated quote swallows the rest of the file into one field
    ('a,b\n"1,2\n3,4\n', "csv error: CSV error: record 1 (line: 2, byte: 4): found record with 1 fields, but the previous record has 2 fields"),
    (b"a,b\n1,x\xffy\n", "csv error: CSV parse error: record 1 (line 2, field: 1, byte: 4): invalid utf-8 sequence of 1 bytes from index 1"),
    (b"a,b\n1,2\n\xe2\x82,3\n", "csv error: CSV parse error: record 2 (line 3, field: 0, byte: 8): incomplete utf-8 byte sequence from index 0"),
    (b"h\xc3\n", "csv error: CSV parse error: record 0 (line 1, field: 0, byte: 0): incomplete utf-8 byte sequence from index 1"),
    # a quote inside an unquoted field is an ordinary character, so the comma after it separates
    ('a,b\n1,x"y,3\n', "csv error: CSV error: record 1 (line: 2, byte: 4): found record with 3 fields, but the previous record has 2 fields"),
    # the byte-order mark is skipped but counts in the byte offsets
    (b"\xef\xbb\xbfa,b\r\n1\r\n", "csv error: CSV error: record 1 (line: 2, byte: 8): found record with 1 fields, but the previous record has 2 fields"),
    (b"\xef\xbb\xbfa,b\n\xef\xbb\xbf,\xc3\n", "csv error: CSV parse error: record 1 (line 2, field: 1, byte: 7): incomplete utf-8 byte sequence from index 0"),
    (b"", "empty csv: no header row"),
    (b"\xef\xbb\xbf", "empty csv: no header row"),
    (b"\n\r\n", "empty csv: no header row"),
]


@pytest.mark.parametrize("content,message", CSV_ERRORS)
def test_csv_errors_leave_the_previous_table(tmp_path, content, message):
    db = tmp_path / "c.db"
    data.load_csv_to_sqlite(write(tmp_path / "old.csv", "old\n41\n42\n"), db, "t")
    before = registry(db)
    assert data_error(data.load_csv_to_sqlite, write(tmp_path / "bad.csv", content), db, "t") == message
    assert table_rows(db, "t") == [(41,), (42,)]
    assert registry(db) == before


def test_unreadable_csv_files(tmp_path):
    db = tmp_path / "u.db"
    assert data_error(data.load_csv_to_sqlite, tmp_path / "none.csv", db, "t") == (
        "csv error: No such file or directory (os error 2)"
    )
    assert data_error(data.load_csv_to_sqlite, tmp_path, db, "t") == "csv error: Is a directory (os error 21)"


def test_byte_order_mark_and_stray_quotes(tmp_path):
    db = tmp_path / "b.db"
    content = b'\xef\xbb\xbfname,val\r\na"b,"q""uoted"tail\rlast,"multi\nline"\n'
    report = data.load_csv_to_sqlite(write(tmp_path / "b.csv", content), db, "t")
    assert [c.name for c in report.columns] == ["name", "val"]
    assert table_rows(db, "t") == [('a"b', 'q"uotedtail'), ("last", "multi\nline")]
    # Python's csv module reads the same cells (it keeps the byte-order mark in the first name).
    rows = list(csv.reader(io.StringIO(content.decode("utf-8-sig"), newline="")))
    assert rows[1:] == [list(r) for r in table_rows(db, "t")]


def test_failed_sql_keeps_the_old_table_and_registry_row(tmp_path):
    db = tmp_path / "f.db"
    data.load_csv_to_sqlite(write(tmp_path / "old.csv", "a,b\n1,2\n"), db, "t")
    before = registry(db)
    # Two header fields with one name: CREATE TABLE fails inside the replacing transaction.
    message = data_error(data.load_csv_to_sqlite, write(tmp_path / "dup.csv", "x,X\n1,2\n"), db, "t")
    assert message.startswith("sqlite error: duplicate column name")
    assert table_rows(db, "t") == [(1, 2)]
    assert registry(db) == before
    # A name SQLite reserves for itself fails the same way and leaves nothing behind.
    assert data_error(data.load_csv_to_sqlite, tmp_path / "old.csv", db, "sqlite_mine").startswith("sqlite error: ")
    assert "sqlite_mine" not in registry(db)


def test_second_load_replaces_table_and_registry_row(tmp_path):
    db = tmp_path / "s.db"
    first = write(tmp_path / "one.csv", "a\n1\n2\n")
    second = write(tmp_path / "two.csv", "b,c\nx,1.5\n")
    data.load_csv_to_sqlite(first, db, "t")
    source, count, at = registry(db)["t"]
    assert (source, count) == (str(first), 2)
    assert abs(at - __import__("time").time()) < 120
    data.load_csv_to_sqlite(second, db, "t")
    assert registry(db)["t"][:2] == (str(second), 1)
    assert table_rows(db, "t") == [("x", 1.5)]


def test_load_under_another_letter_case_replaces_the_registry_row(tmp_path):
    db = tmp_path / "case.db"
    first = write(tmp_path / "one.csv", "a\n1\n2\n")
    second = write(tmp_path / "two.csv", "b\nx\n")
    data.load_csv_to_sqlite(first, db, "über")
    data.load_csv_to_sqlite(first, db, "t")
    # "T" names the table "t" for SQLite, so it is dropped; its row goes with it.
    data.load_csv_to_sqlite(second, db, "T")
    assert sorted(registry(db)) == ["T", "über"]
    assert registry(db)["T"][:2] == (str(second), 1)
    with peer(db) as c:
        assert c.execute("SELECT name FROM sqlite_master WHERE type = 'table' AND name <> '__datasets' ORDER BY name").fetchall() == [
            ("T",), ("über",)
        ]
    assert table_rows(db, "t") == [("x",)]
    # Only ASCII letters match without case in SQLite: "Über" is another table than "über".
    data.load_csv_to_sqlite(second, db, "Über")
    assert sorted(registry(db)) == ["T", "Über", "über"]
    assert table_rows(db, "über") == [(1,), (2,)]
    # A failed load under a third spelling leaves the table and its row as they were.
    before = registry(db)
    assert data_error(data.load_csv_to_sqlite, write(tmp_path / "dup.csv", "x,X\n1,2\n"), db, "t").startswith(
        "sqlite error: duplicate column name"
    )
    assert registry(db) == before
    assert table_rows(db, "T") == [("x",)]


# ---------------------------------------------------------------- peers: Python's csv and the sqlite3 shell

cell_text = st.text(
    alphabet=st.one_of(
        st.sampled_from(list(',"\r\n \t')), st.characters(blacklist_categories=("Cs",), blacklist_characters="\0")
    ),
    max_size=12,
)
numeric_text = st.one_of(
    st.integers(min_value=-(2**64), max_value=2**64).map(str),
    st.floats(allow_nan=False).map(repr),
    st.sampled_from(["007", "+5", "-0", "1e5", ".5", "5.", "inf", "-Infinity", ""]),
)


@st.composite
def csv_tables(draw):
    width = draw(st.integers(min_value=1, max_value=5))
    # Column names with quotes, separators, line breaks and other scripts; SQLite takes names that
    # differ only in ASCII letter case for one column, so they are kept apart.
    header = draw(st.lists(cell_text, min_size=width, max_size=width, unique_by=str.lower))
    kinds = draw(st.lists(st.sampled_from([cell_text, numeric_text]), min_size=width, max_size=width))
    rows = draw(st.lists(st.tuples(*kinds), max_size=12))
    return header, [list(r) for r in rows]


PY_REAL = re.compile(r"[+-]?((\d+\.?\d*|\.\d+)([eE][+-]?\d+)?|inf|infinity|nan)", re.IGNORECASE)
PY_INT = re.compile(r"[+-]?\d+")


def expected_value(cell, dtype):
    if cell == "":
        return None
    if dtype == "integer":
        return int(cell)
    if dtype == "real":
        v = float(cell)
        return None if math.isnan(v) else v
    return cell


def expected_dtype(cells):
    values = [c for c in cells if c != ""]
    if all(PY_INT.fullmatch(c) and -(2**63) <= int(c) < 2**63 for c in values if c.isascii()) and all(c.isascii() for c in values):
        return "integer"
    if all(c.isascii() and PY_REAL.fullmatch(c) for c in values):
        return "real"
    return "text"


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(table=csv_tables(), terminator=st.sampled_from(["\r\n", "\n"]), quote_all=st.booleans(), bom=st.booleans())
def test_generated_files_against_python_csv_and_the_sqlite3_shell(tmp_path, table, terminator, quote_all, bom):
    header, rows = table
    buf = io.StringIO(newline="")
    # A lone CR inside a field is only safe when quoted; the writer quotes only the terminator's characters.
    quoting = csv.QUOTE_ALL if quote_all or any("\r" in c for r in [header] + rows for c in r) else csv.QUOTE_MINIMAL
    csv.writer(buf, lineterminator=terminator, quoting=quoting).writerows([header] + rows)
    text = buf.getvalue()
    csv_path = tmp_path / "g.csv"
    csv_path.write_bytes(("\ufeff" if bom else "").encode() + text.encode())
    db = tmp_path / "g.db"
    if db.exists():
        db.unlink()

    report = data.load_csv_to_sqlite(csv_path, db, "g")
    read = [r for r in csv.reader(io.StringIO(text, newline=""))]
    assert read[0] == header
    assert report.row_count == len(read) - 1 == len(rows)
    assert [c.name for c in report.columns] == header
    with peer(db) as c:
        assert [r[0] for r in c.execute("SELECT name FROM pragma_table_info('g')")] == header
    columns = list(zip(*read[1:])) if len(read) > 1 else [()] * len(header)
    dtypes = [expected_dtype(col) for col in columns]
    assert [c.dtype for c in report.columns] == dtypes
    assert [c.null_count for c in report.columns] == [sum(1 for v in col if v == "") for col in columns]
    stored = table_rows(db, "g")
    assert stored == [tuple(expected_value(c, d) for c, d in zip(r, dtypes)) for r in read[1:]]

    shell_db = tmp_path / "shell.db"
    if shell_db.exists():
        shell_db.unlink()
    plain = tmp_path / "plain.csv"
    plain.write_text(text, newline="")
    subprocess.run(["sqlite3", str(shell_db), f".import --csv {plain} s"], check=True, capture_output=True)
    with sqlite3.connect(shell_db) as c:
        assert c.execute("SELECT COUNT(*) FROM s").fetchone()[0] == report.row_count


@settings(max_examples=200, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(content=st.binary(max_size=200) | st.text(alphabet=',"\r\na\0\xff', max_size=60).map(str.encode))
def test_hostile_bytes_give_a_table_or_a_fixed_error(tmp_path, content):
    db = tmp_path / "h.db"
    csv_path = write(tmp_path / "h.csv", content)
    try:
        report = data.load_csv_to_sqlite(csv_path, db, "t")
    except data.DataError as e:
        assert re.match(r"(csv error: |empty csv: no header row$|sqlite error: )", str(e))
        return
    with peer(db) as c:
        assert c.execute('SELECT COUNT(*) FROM "t"').fetchone()[0] == report.row_count


def test_nul_in_header_and_huge_fields(tmp_path):
    db = tmp_path / "z.db"
    # A NUL inside a quoted column name ends SQLite's reading of the statement inside the quotes,
    # so the statement fails; nothing is created.
    message = data_error(data.load_csv_to_sqlite, write(tmp_path / "nul.csv", b"a\0b,c\n1,2\n"), db, "t")
    assert message.startswith("sqlite error: ")
    assert "t" not in registry(db)
    huge = "x" * 5_000_000
    report = data.load_csv_to_sqlite(write(tmp_path / "big.csv", f'a,b\n"{huge}",1\n'), db, "big")
    assert report.row_count == 1
    assert data.query(db, "SELECT length(a) AS n FROM big") == [{"n": 5_000_000}]


# ---------------------------------------------------------------- queries


def test_query_values(tmp_path):
    db = tmp_path / "v.db"
    cases = [
        ("SELECT 1 AS n", [{"n": 1}]),
        ("SELECT 1.0 AS n", [{"n": 1.0}]),
        ("SELECT 1.5 AS n", [{"n": 1.5}]),
        ("SELECT 9.0e999 AS n", [{"n": None}]),
        ("SELECT -9.0e999 AS n", [{"n": None}]),
        ("SELECT NULL AS n", [{"n": None}]),
        ("SELECT x'00ff' AS n", [{"n": "AP8="}]),
        ("SELECT x'' AS n", [{"n": ""}]),
        ("SELECT CAST(x'ff' AS TEXT) AS n", [{"n": "\ufffd"}]),
        ("SELECT CAST(x'61e282' AS TEXT) AS n", [{"n": "a\ufffd"}]),
        ("SELECT 'é' AS n", [{"n": "é"}]),
        ("SELECT 1 = 1 AS n", [{"n": 1}]),
        ("SELECT 1 AS a, 2 AS a", [{"a": 2}]),
        ("SELECT 9223372036854775807 AS n", [{"n": 2**63 - 1}]),
        ("", []),
        ("-- only a comment", []),
    ]
    for sql, want in cases:
        got = data.query(db, sql)
        assert got == want, sql
        for row, want_row in zip(got, want):
            assert [type(v) for v in row.values()] == [type(v) for v in want_row.values()], sql
    blob = bytes(range(256)) * 3 + b"x"
    with sqlite3.connect(db) as c:
        c.execute("CREATE TABLE b (v)")
        c.execute("INSERT INTO b VALUES (?)", (blob,))
    import base64

    assert data.query(db, "SELECT v FROM b") == [{"v": base64.b64encode(blob).decode()}]


def test_query_cap(tmp_path):
    db = tmp_path / "cap.db"
    with sqlite3.connect(db) as c:
        c.execute("CREATE TABLE t (i INTEGER)")
        c.executemany("INSERT INTO t VALUES (?)", ((i,) for i in range(100_005)))
    assert data.query(db, "SELECT i FROM t ORDER BY i", row_cap=0) == []
    assert data.query(db, "SELECT i FROM t ORDER BY i", row_cap=3) == [{"i": 0}, {"i": 1}, {"i": 2}]
    assert len(data.query(db, "SELECT i FROM t LIMIT 5", row_cap=5)) == 5
    rows = data.query(db, "SELECT i FROM t ORDER BY i")
    assert len(rows) == 100_000 and rows[-1] == {"i": 99_999}
    assert len(data.query(db, "SELECT i FROM t", row_cap=2**64 - 1)) == 100_005


def test_query_statements(tmp_path):
    db = tmp_path / "s.db"
    assert data.query(db, "CREATE TABLE t (a)") == []
    assert data.query(db, "INSERT INTO t VALUES (7)") == []
    assert data.query(db, "SELECT a FROM t; DROP TABLE t") == [{"a": 7}]
    assert data.query(db, "SELECT a FROM t") == [{"a": 7}]
    assert table_rows(db, "t") == [(7,)]
    assert data_error(data.query, db, "SELECT ?").startswith("sqlite error: ")
    assert data_error(data.query, db, "SELEC 1") == 'sqlite error: near "SELEC": syntax error'
    assert data_error(data.query, db, "SELECT * FROM nope") == "sqlite error: no such table: nope"
    assert data_error(data.query, db, "INSERT INTO nope VALUES (1)") == "sqlite error: no such table: nope"


# ---------------------------------------------------------------- summaries


def test_summary_matches_statistics(tmp_path):
    rng = random.Random(7)
    ints = [rng.randint(-1000, 1000) for _ in range(57)]
    reals = [rng.uniform(-1e6, 1e6) for _ in range(57)]
    words = [rng.choice(["x", "y", "z", ""]) for _ in range(57)]
    ints[3] = reals[5] = None
    lines = ["i,r,w"] + [f"{'' if i is None else i},{'' if r is None else repr(r)},{w}" for i, r, w in zip(ints, reals, words)]
    db = tmp_path / "s.db"
    data.load_csv_to_sqlite(write(tmp_path / "s.csv", "\n".join(lines) + "\n"), db, "t")
    summary = data.summarize(db, "t")
    assert list(summary) == ["table", "row_count", "columns"]
    assert summary["table"] == "t" and summary["row_count"] == 57
    for col, values in zip(summary["columns"][:2], (ints, reals)):
        present = sorted(float(v) for v in values if v is not None)
        assert list(col) == ["name", "dtype", "null_count", "distinct_count", "describe"]
        assert col["null_count"] == 1
        assert col["distinct_count"] == len(set(present))
        d = col["describe"]
        assert list(d) == ["count", "mean", "std", "min", "q25", "q50", "q75", "max"]
        q25, q50, q75 = statistics.quantiles(present, n=4, method="inclusive")
        expected = [len(present), statistics.mean(present), statistics.stdev(present), present[0], q25, q50, q75, present[-1]]
        assert d["count"] == expected[0] and type(d["count"]) is int
        for got, want in zip(list(d.values())[1:], expected[1:]):
            assert type(got) is float
            assert math.isclose(got, want, rel_tol=1e-12, abs_tol=1e-9)
    text_col = summary["columns"][2]
    assert text_col == {"name": "w", "dtype": "text", "null_count": words.count(""), "distinct_count": len(set(words) - {""})}


def test_summary_edge_cases(tmp_path):
    db = tmp_path / "e.db"
    with sqlite3.connect(db) as c:
        c.execute('CREATE TABLE t (a INTEGER, b " int ", c BIGINT, d REAL, e, f DOUBLE PRECISION)')
        c.executemany("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)", [(1, 5, 1, None, "x", 1), (2, None, 2, None, "y", 3), (3, None, 3, None, "x", 3), (4, None, 4, None, None, 3)])
        c.execute("CREATE VIEW v AS SELECT a, a * 2 AS twice FROM t")
        c.execute("CREATE TABLE bad (n INTEGER)")
        c.execute("INSERT INTO bad VALUES ('text')")
        c.execute("CREATE TABLE empty (n INTEGER)")
    s = data.summarize(db, "T")
    assert s["table"] == "T" and s["row_count"] == 4
    cols = {c["name"]: c for c in s["columns"]}
    assert [c["name"] for c in s["columns"]] == ["a", "b", "c", "d", "e", "f"]
    assert cols["a"]["describe"] == {"count": 4, "mean": 2.5, "std": 1.2909944487358056, "min": 1.0, "q25": 1.75,
                                     "q50": 2.5, "q75": 3.25, "max": 4.0}
    assert cols["b"]["dtype"] == "integer" and cols["b"]["null_count"] == 3
    assert cols["b"]["describe"] == {"count": 1, "mean": 5.0, "std": 0.0, "min": 5.0, "q25": 5.0, "q50": 5.0,
                                     "q75": 5.0, "max": 5.0}
    assert cols["c"] == {"name": "c", "dtype": "text", "null_count": 0, "distinct_count": 4}
    assert cols["d"]["describe"] == dict.fromkeys(["count", "mean", "std", "min", "q25", "q50", "q75", "max"], 0.0) | {"count": 0}
    assert cols["d"]["distinct_count"] == 0 and cols["d"]["null_count"] == 4
    assert cols["e"]["dtype"] == "text" and cols["e"]["distinct_count"] == 2
    assert cols["f"]["dtype"] == "real"
    view = data.summarize(db, "v")
    assert [(c["name"], c["dtype"]) for c in view["columns"]] == [("a", "integer"), ("twice", "text")]
    assert data_error(data.summarize, db, "nope") == "no such table: `nope`"
    assert data_error(data.summarize, db, 'no"pe') == 'no such table: `no"pe`'
    assert data_error(data.summarize, db, "bad").startswith("sqlite error: invalid column type")
    assert data.summarize(db, "empty") == {"table": "empty", "row_count": 0, "columns": [
        {"name": "n", "dtype": "integer", "null_count": 0, "distinct_count": 0,
         "describe": {"count": 0, "mean": 0.0, "std": 0.0, "min": 0.0, "q25": 0.0, "q50": 0.0, "q75": 0.0, "max": 0.0}}]}


def test_summary_of_an_ingested_table_reports_the_ingest_types(tmp_path):
    db = tmp_path / "i.db"
    report = data.load_csv_to_sqlite(write(tmp_path / "i.csv", "a,b,c,d\n1,1.5,x,\n2,2,y,\n"), db, "t")
    summary = data.summarize(db, "t")
    assert [c["dtype"] for c in summary["columns"]] == [c.dtype for c in report.columns]
    assert [c["null_count"] for c in summary["columns"]] == [c.null_count for c in report.columns]
    assert str(pytest.raises(data.DataError, data.load_csv_to_sqlite, write(tmp_path / "0.csv", ""), db, "t").value) == (
        "empty csv: no header row"
    )


@pytest.mark.skipif(shutil.which("sqlite3") is None, reason="sqlite3 shell")
def test_database_stays_usable_by_the_shell(tmp_path):
    db = tmp_path / "sh.db"
    data.load_csv_to_sqlite(write(tmp_path / "sh.csv", "a,b\n1,x\n"), db, "t")
    out = subprocess.run(["sqlite3", str(db), "SELECT a, b FROM t; PRAGMA integrity_check;"], capture_output=True, text=True, check=True)
    assert out.stdout.split() == ["1|x", "ok"]
    assert os.path.exists(str(db))
    assert pathlib.Path(str(db)).stat().st_size > 0


# ---------------------------------------------------------------- hostile callers


def run_child(code, timeout=20):
    """Runs `code` in a child interpreter with `data` imported, so a hang fails the test."""
    prelude = "import sys\nfrom dorv_agent._dorv_agent import data\n"
    return subprocess.run([sys.executable, "-c", prelude + code], capture_output=True, text=True, timeout=timeout)


def test_ingest_refuses_what_is_not_a_regular_file(tmp_path):
    """A device that reads without end and a FIFO without a writer fail at once with a DataError;
    the previous table stays."""
    db = tmp_path / "d.db"
    data.load_csv_to_sqlite(write(tmp_path / "old.csv", "old\n1\n"), db, "t")
    os.mkfifo(tmp_path / "fifo.csv")
    (tmp_path / "zero.csv").symlink_to("/dev/zero")
    for source in ["/dev/zero", str(tmp_path / "zero.csv"), str(tmp_path / "fifo.csv")]:
        out = run_child(
            "try:\n"
            f"    data.load_csv_to_sqlite({source!r}, {str(db)!r}, 't')\n"
            "except data.DataError as e:\n"
            "    print(e)\n"
        )
        assert out.stdout == f"csv error: not a regular file: {source}\n", out.stderr
    assert table_rows(db, "t") == [(1,)]


def test_ingest_refuses_a_file_that_reads_past_its_size(tmp_path):
    """Pseudo-files reporting no size read as changed files (or fail as the kernel refuses the
    read), never as endless input."""
    db = tmp_path / "p.db"
    (tmp_path / "status.csv").symlink_to("/proc/self/status")
    (tmp_path / "pagemap.csv").symlink_to("/proc/self/pagemap")
    outs = []
    for name in ["status.csv", "pagemap.csv"]:
        out = run_child(
            "try:\n"
            f"    data.load_csv_to_sqlite({str(tmp_path / name)!r}, {str(db)!r}, 't')\n"
            "except data.DataError as e:\n"
            "    print(e)\n"
        )
        outs.append(out.stdout)
    assert outs[0] == f"csv error: the file changed while it was read (size or modification time): {tmp_path / 'status.csv'}\n"
    assert outs[1].startswith("csv error: ") and outs[1].endswith("\n")


def test_uri_database_path_makes_no_directory(tmp_path):
    db = tmp_path / "u.db"
    data.load_csv_to_sqlite(write(tmp_path / "a.csv", "x\n1\n2\n"), db, "t")
    out = subprocess.run(
        [sys.executable, "-c",
         "from dorv_agent._dorv_agent import data\n"
         f"print(data.query('file:{db}?mode=ro', 'SELECT sum(x) AS s FROM t'))"],
        capture_output=True, text=True, cwd=tmp_path, timeout=20,
        env={**os.environ, "PYTHONPATH": os.pathsep.join(p for p in sys.path if p)},
    )
    assert out.stdout == "[{'s': 3}]\n", out.stderr
    assert sorted(p.name for p in tmp_path.iterdir() if not p.name.startswith("u.db-")) == ["a.csv", "u.db"]


def test_overlong_database_path_makes_no_directory(tmp_path):
    db = tmp_path / ("a/" * 4000 + "d.db")
    assert data_error(data.query, db, "SELECT 1") == f"io error: {os.strerror(errno.ENAMETOOLONG)} (os error {errno.ENAMETOOLONG})"
    assert list(tmp_path.iterdir()) == []


def test_ctrl_c_stops_a_long_query(tmp_path):
    db = tmp_path / "q.db"
    data.load_csv_to_sqlite(write(tmp_path / "a.csv", "x\n1\n"), db, "t")
    child = subprocess.Popen(
        [sys.executable, "-c",
         "import signal, time\n"
         # A shell that started the tests in the background may have left SIGINT ignored.
         "signal.signal(signal.SIGINT, signal.default_int_handler)\n"
         "from dorv_agent._dorv_agent import data\n"
         "print('start', flush=True)\n"
         "t = time.monotonic()\n"
         "try:\n"
         f"    data.query({str(db)!r}, 'WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) "
         "SELECT count(*) FROM c')\n"
         "except KeyboardInterrupt:\n"
         "    print('interrupted', time.monotonic() - t < 20, flush=True)\n"],
        stdout=subprocess.PIPE, text=True,
    )
    try:
        assert child.stdout.readline() == "start\n"
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=20)
    finally:
        child.kill()
    assert out == "interrupted True\n"
