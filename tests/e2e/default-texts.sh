#!/usr/bin/env bash
# A package without agreement fields: after "接 受" the install page shows the window caption "安装"
# and the text "欢迎软件安装使用本软件".
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
e2e_begin default-texts

software="默认文字"
licence_title="默认文字许可协议"
make_payload "$work/payload" "$software"
cat >"$work/manifest.toml" <<EOF
software_name = "$software"
payload = "payload"
license_title = "$licence_title"
license_text = "只有许可协议"
run_after_install = "$software\\\\DemoApp.exe"
EOF
build_installer "$work/manifest.toml" "$work/setup.exe"
check "the package has no agreement fields" \
  test -z "$("$pack" inspect "$work/setup.exe" --field agreement_title)$("$pack" inspect "$work/setup.exe" --field agreement_text)"

start_installer "$work/setup.exe"
wait_window "$licence_title"
same "licence page text" "只有许可协议" "$(control_text "$licence_title" $id_text_area)"
click_at "$licence_title" "接 受"
check "the install page's caption is 安装" wait_window "安装"
sleep 0.5
shot install-page
same "the install page's text" "欢迎软件安装使用本软件" "$(control_text "安装" $id_text_area)"
check "the install page shows 安 装" grep -q "^control: Button|$id_install_button|安 装|" <<<"$(driver window "安装" controls)"
click_at "安装" "取 消"
wait_installer 60
same "exit code after 取 消" 0 "$installer_code"

e2e_end
