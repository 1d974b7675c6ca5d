#!/bin/bash
# Writes the configuration templates of the program folder into assets/Config and
# assets/RepairConfig: GBK bytes with CR LF line ends, as the peers on Windows write them.
# Usage: tools/assetgen/make_config.sh [assets folder]   (default: assets/ of this tree)
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/../.." && pwd)/assets}"
mkdir -p "$root/Config" "$root/RepairConfig"

# gbk <file>: stdin (UTF-8, LF) -> GBK, CR LF
gbk() {
    sed 's/$/\r/' | iconv -f UTF-8 -t GBK > "$1.tmp"
    mv "$1.tmp" "$1"
}

gbk "$root/Config/Config.ini" <<'INI'
; 站点配置. DBConn: 数据库连接模板(Qt驱动;参数=值;...), 口令处写 %s (SQLite 不需要).
; 站点服务器示例: QPSQL;host=127.0.0.1;port=5432;dbname=orvo;user=orvo;password=%s
[SysInfo]
DBConn=QSQLITE;database=Data/orvo.db
CompanyTel=400-800-0000
FormLeft=0
FormTop=0
QueryFormLeft=0
QueryFormTop=0

; 二代证读卡器: 端口号与波特率
[IDCard]
portnum=1001
combaud=115200

; 实时查询终端显示的闸机(闸机编号以逗号分隔)
[QueryList]
ZJList=01,02
Rdz=1
Manual=1
INI

gbk "$root/Config/ZdryType.ini" <<'INI'
; 在线重点人员类别代码(前两位) -> 报警人员类型; 未配置的类别按 01 处理
[ZDRYTYPE]
ZDRY_01=01
ZDRY_02=02
ZDRY_03=03
ZDRY_04=04
ZDRY_05=05
ZDRY_06=06
ZDRY_07=07
ZDRY_08=08
INI

gbk "$root/Config/ExcelConfig.ini" <<'INI'
; 临控人员导入: Excel 第一行各列的标题
[ColumnName]
Col1=人员类别
Col2=姓名
Col3=性别
Col4=身份证号码
Col5=户籍地址
Col6=现住地址
Col7=情况
Col8=备注
INI

gbk "$root/Config/PersonType.txt" <<'TXT'
重点关注人员
涉稳人员
涉毒人员
在逃人员
其他人员
TXT

gbk "$root/Config/ZJList.txt" <<'TXT'
01-一号安检口
02-二号安检口
03-三号安检口
04-国际出发安检口
TXT

# The fault-report page address is kept as Base64 text.
url=$(printf '%s' 'http://127.0.0.1:8088/repair/index.html' | base64 -w0)
gbk "$root/RepairConfig/RepairConfig.ini" <<INI
[SysInfo]
RepairURL=$url
CompanyTel=400-800-0000
INI
