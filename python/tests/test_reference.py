"""help(zemra3d) reads as a reference: every public name, method, property and record field has a
docstring of its own (not the one Python makes up for a named tuple)."""
import inspect

import zemra3d


def public_members():
    for name in zemra3d.__all__:
        obj = getattr(zemra3d, name)
        yield name, obj
        if inspect.isclass(obj):
            for member, value in vars(obj).items():
                if member.startswith("_") or member == "count" and issubclass(obj, tuple):
                    continue
                if isinstance(value, property):
                    yield f"{name}.{member}", value.fget
                elif callable(value) or type(value).__name__ == "_tuplegetter":
                    yield f"{name}.{member}", value


def test_every_public_name_has_a_docstring_of_its_own():
    missing = []
    for name, obj in public_members():
        doc = (obj.__doc__ or "").strip()
        made_up = doc.startswith(f"{name}(") or doc.startswith("Alias for field number")
        if not doc or made_up:
            missing.append(name)
    assert missing == []
