#!/usr/bin/env bash
# The main job: builds the plug-ins and krel-render, installs them for the current user
# (~/.vst3, ~/.lv2, ~/.local/bin) and renders the demo into build/demo.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build="$KREL_ROOT/build/release"

step "install packages" bash "$KREL_ROOT/scripts/install-deps.sh"
step "configure" configure "$build" "${KREL_BUILD_OPTIONS[@]}"
step "build" cmake --build "$build" -j "$KREL_JOBS" --target krel_core_VST3 krel_core_LV2 krel_core_Standalone krel-render

install_plugins() {
    local art="$build/krel_core_artefacts/Release"
    mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$HOME/.local/bin"
    rm -rf "$HOME/.vst3/Krel.vst3" "$HOME/.lv2/Krel.lv2"
    cp -r "$art/VST3/Krel.vst3" "$HOME/.vst3/"
    cp -r "$art/LV2/Krel.lv2" "$HOME/.lv2/"
    cp "$art/Standalone/Krel" "$HOME/.local/bin/Krel"
    cp "$build/tools/krel-render" "$HOME/.local/bin/"
    echo "installed: ~/.vst3/Krel.vst3 ~/.lv2/Krel.lv2 ~/.local/bin/Krel ~/.local/bin/krel-render"
}
step "install plug-ins" install_plugins

step "render demo" "$build/tools/krel-render" --demo "$KREL_ROOT/build/demo"
