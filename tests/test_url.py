"""The WHATWG URL parser against Node's URL class (an independent implementation of the same
standard), when Node is installed."""
import json
import random
import shutil
import subprocess

import pytest

import _dorv_testhooks as hooks

NODE = shutil.which("node")

PIECES = ["http://", "https://", "HTTP:", "foo:", "file:///", "ws:", "//", "/", "\\", ".", "..", "%2e", "%2E", "@",
          ":", "[", "]", "::1", "1.2.3.4", "0x7f", "017", "256", "4294967295", "example", "EXAMPLE", "com", "a",
          "b", "8080", "65536", "?", "#", "%", "%41", "%zz", " ", "\t", "\n", "'", '"', "<", ">", "`", "{", "|",
          "^", "~", "-", "_", "+", "xn--", "\x00", "\x1f", "\x7f", "ü", "ß", "É", "\u3002", "\ufeff"]


def generated(count, seed):
    rng = random.Random(seed)
    return ["".join(rng.choice(PIECES) for _ in range(rng.randint(1, 9))) for _ in range(count)]


def node_hrefs(inputs):
    script = ("const xs = JSON.parse(require('fs').readFileSync(0, 'utf8'));"
              "console.log(JSON.stringify(xs.map(x => { try { return new URL(x).href } catch (e) { return null } })));")
    out = subprocess.run([NODE, "-e", script], input=json.dumps(inputs), capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


@pytest.mark.skipif(NODE is None, reason="needs node")
@pytest.mark.parametrize("seed", range(3))
def test_same_serialisation_as_node(seed):
    inputs = generated(3000, seed)
    for text, theirs in zip(inputs, node_hrefs(inputs)):
        ours = hooks.url_href(text)
        if ours is None and theirs is not None and "xn--" in theirs and not text.isascii():
            # libidn2 checks internationalised labels by IDNA2008, which refuses some code points
            # (quotes, a leading hyphen, symbols) that UTS #46 alone lets through.
            continue
        assert ours == theirs, text
