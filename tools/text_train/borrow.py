"""Modules of the other training tools, imported without letting their
folders stand before ours on the module path: they have modules of the same
names (train, data, model, export, render)."""
import importlib.util
import os
import sys

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def borrow(tool, module, alias=None):
    """tools/<tool>/<module>.py, loaded as `alias` (default: the module's name)."""
    name = alias or module
    if name in sys.modules:
        return sys.modules[name]
    saved = list(sys.path)
    folder = os.path.join(TOOLS, tool)
    sys.path.insert(0, folder)
    try:
        found = importlib.util.spec_from_file_location(name, os.path.join(folder, module + ".py"))
        mod = importlib.util.module_from_spec(found)
        sys.modules[name] = mod
        found.loader.exec_module(mod)
    except BaseException:
        sys.modules.pop(name, None)
        raise
    finally:
        sys.path[:] = saved
    return mod
