"""A short tour of the native module: its submodules, then a journal that survives its process."""
import json
import tempfile

import dorv_agent._dorv_agent as m

print("submodules:", ", ".join(m.__all__))
for name in m.__all__:
    sub = getattr(m, name)
    print(f"  {name}: {', '.join(getattr(sub, '__all__', []))}")

# A run recorded in a store directory: created, dropped, restored from its durable head.
Session = m.harness.Session
with tempfile.TemporaryDirectory() as store:
    session = Session(json.dumps({"authority": "local-session", "max_history_nodes": 1000}), store)
    run, head = session.run_id(), session.head()
    print("run:", run)
    print("head file:", session.checkpoint_path())
    del session  # releases the run's writer lock

    restored = Session.restore(store, head, "local-session")
    print("restored run:", restored.run_id() == run, "new head:", restored.head())
    print("budgets:", json.loads(restored.config())["max_history_nodes"], "nodes")

# A root event addresses its material by a raw content identifier.
print("root of b'abc':", m.frame.root("operator_prompt", b"abc", 0))
