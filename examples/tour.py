"""A short tour of the import surface of the native module."""
import dorv_agent._dorv_agent as m

print("submodules:", ", ".join(m.__all__))
for name in m.__all__:
    sub = getattr(m, name)
    print(f"  {name}: {', '.join(getattr(sub, '__all__', []))}")
