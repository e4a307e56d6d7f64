#!/usr/bin/env bash
# Makes the README's pictures of the main window with its Chinese texts: docs/window.png as the
# window opens, docs/window_after_run.png after matching and collecting a demo book of 1234
# chapters (the demo site listens on a loopback address, port 80: run as root), docs/window_menu.png
# with the chapter list's menu open after a run of 120, docs/reader.png of the reader open on that
# book's second chapter, and docs/message_box.png of the box that the chapter menu's "检查" shows.
# Renders on Qt's offscreen platform, so no display is needed; the Chinese glyphs come from the
# CJK font the setup installs (fonts-noto-cjk). Usage: tools/screenshot/make_screenshot.sh
# [build-dir], default build/plain (configured by scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/plain}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target window_screenshot
mkdir -p docs
QT_QPA_PLATFORM=offscreen "$build/tools/screenshot/window_screenshot" docs/window.png
echo "wrote docs/window.png"
QT_QPA_PLATFORM=offscreen "$build/tools/screenshot/window_screenshot" docs/window_after_run.png \
  --chapters 1234
echo "wrote docs/window_after_run.png"
# chapters, and docs/window_menu.png with the chapter list's menu open after a run of 120 (the
# demo site listens on a loopback address, port 80: run as root).
QT_QPA_PLATFORM=offscreen "$build/tools/screenshot/window_screenshot" docs/reader.png \
  --chapters 30 --show reader
echo "wrote docs/reader.png"
QT_QPA_PLATFORM=offscreen "$build/tools/screenshot/window_screenshot" docs/message_box.png \
  --chapters 30 --show box
echo "wrote docs/message_box.png"
