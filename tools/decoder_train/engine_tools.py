"""Where the engine's own tools are: the path an environment variable names,
or the tool in one of this checkout's build trees."""
import os

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def find(name, folder, env):
    """The tool `name` built under tools/<folder>, or the path in $env."""
    path = os.environ.get(env)
    if path:
        return path
    for build in ("build/release", "build/sanitize"):
        path = os.path.join(REPO, build, "tools", folder, name)
        if os.access(path, os.X_OK):
            return path
    raise SystemExit(f"{name} not found; build the engine first (scripts/test.sh) or set {env}")
