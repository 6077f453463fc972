#!/usr/bin/env bash
# Runs one group of the olvex tool's tests against the built program, in a
# fresh folder that holds the documents it needs:
#
#     ToolTests.sh OLVEX VERSION GROUP
#
# Each check that fails prints what differed; the group fails if any did.
set -u

olvex=$1
version=$2
group=$3

# The quick start script, at the top of the source tree.
quickstart=$(cd "${BASH_SOURCE[0]%/*}/../.." && pwd)/quickstart

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# Runs the tool with the given arguments, keeping stdout, stderr and status.
run() {
    "$olvex" "$@" >out 2>err
    status=$?
}

# The same, with standard input from a file.
run_with_input() {
    local input=$1
    shift
    "$olvex" "$@" <"$input" >out 2>err
    status=$?
}

expect_status() {
    [[ $status == "$1" ]] || fail "$2: status $status, expected $1 (stderr: $(head -c 300 err))"
}

# Compares a captured stream with the expected text (printf %b escapes).
expect_stream() {
    local stream=$1 expected=$2 what=$3
    if ! diff -u <(printf '%b' "$expected") "$stream" >diff.txt; then
        fail "$what: $stream differs"
        cat diff.txt >&2
    fi
}

expect_stream_matches() {
    local stream=$1 pattern=$2 what=$3
    grep -Eq -- "$pattern" "$stream" || fail "$what: $stream does not match '$pattern': $(head -c 300 "$stream")"
}

# Documents used by several groups.
printf '<?xml version="1.0"?>\n<list>\n  <item n="1">one &amp; two</item>\n  <!-- note -->\n  <item/>\n</list>\n' >good.xml
printf '<list>\n  <item>\n    <name>x</name>\n  </item>\n  <item>\n    <name>y</name>\n  </list>\n' >bad.xml
{
    printf '\xff\xfe'
    printf '<?xml version="1.0" encoding="UTF-16"?>\n<r a="\xc3\xa9">caf\xc3\xa9</r>\n' | iconv -f UTF-8 -t UTF-16LE
} >utf16.xml
mismatch='Closing tag does not match the opening tag.'
missing_reason="Cannot open 'missing.xml' for reading: No such file or directory."

case $group in
usage)
    run --frobnicate good.xml
    expect_status 2 "unknown option"
    [[ $(wc -l <err) == 1 ]] || fail "unknown option: not one line on stderr"
    expect_stream_matches err '^olvex: .*--frobnicate' "unknown option"
    run check --frobnicate good.xml
    expect_status 2 "unknown option of a command"
    run frobnicate
    expect_status 2 "unknown command"
    expect_stream_matches err '^olvex: .*frobnicate' "unknown command"
    run
    expect_status 2 "no command"
    run format
    expect_status 2 "no file"
    [[ $(wc -l <err) == 1 ]] || fail "no file: not one line on stderr"
    run format --indent --compact good.xml
    expect_status 2 "--indent with --compact"
    run check -j 0 good.xml
    expect_status 2 "no jobs"
    run format missing.xml
    expect_status 2 "missing file"
    expect_stream err "missing.xml: $missing_reason\n" "missing file"
    expect_stream out "" "missing file"

    run --help
    expect_status 0 "--help"
    for command in check format events; do
        expect_stream_matches out "^  $command " "--help lists $command"
    done
    run check --help
    expect_status 0 "check --help"
    expect_stream_matches out '--jobs' "check --help"
    run --version
    expect_status 0 "--version"
    expect_stream out "olvex $version\n" "--version"
    ;;

check)
    run check good.xml utf16.xml
    expect_status 0 "good files"
    expect_stream out "" "good files"
    expect_stream err "" "good files"

    run check bad.xml
    expect_status 1 "malformed file"
    expect_stream err "bad.xml:7:3: $mismatch\n" "malformed file"

    # Strict by default: what only the strict reading refuses.
    printf '<a x="1" x="2"/>\n' >repeat.xml
    run check repeat.xml
    expect_status 1 "repeated attribute"
    expect_stream err "repeat.xml:1:10: Duplicate attribute.\n" "repeated attribute"
    run check --lenient repeat.xml
    expect_status 0 "repeated attribute, --lenient"
    expect_stream err "" "repeated attribute, --lenient"

    # A document type declaration is read, its entities expanded; never
    # fetched. What the external subset or an external entity would hold is
    # passed over; an undeclared entity is an error only where nothing
    # outside could declare it.
    printf '<!DOCTYPE a SYSTEM "http://example.org/a.dtd" [<!ENTITY e "<b/>">]>\n<a>&e;&f;</a>\n' >doctype.xml
    run check doctype.xml
    expect_status 0 "document type declaration with an external subset"
    expect_stream err "" "document type declaration with an external subset"
    printf '<!DOCTYPE a [<!ENTITY x SYSTEM "x.css">]>\n<a t="&#38;">&x;</a>\n' >external.xml
    run check external.xml
    expect_status 0 "external entity"
    # Attribute values are normalized before namespaces are read: a
    # declaration of NMTOKEN type loses its spaces (the W3C's rmt-ns10-012).
    printf '<!DOCTYPE r [<!ATTLIST e xmlns:b NMTOKEN #IMPLIED>]>\n<r xmlns:a="urn:x">\n<e xmlns:b=" urn:x " a:k="1" b:k="2"/></r>\n' >normalized.xml
    run check normalized.xml
    expect_status 1 "values normalized before namespaces"
    expect_stream_matches err '^normalized.xml:3:[0-9]+: Duplicate attribute.$' "values normalized before namespaces"
    printf '<!DOCTYPE a [<!ENTITY e "<b/>">]>\n<a>&e;&f;</a>\n' >undefined.xml
    run check undefined.xml
    expect_status 1 "undefined entity"
    expect_stream err "undefined.xml:2:7: Undefined entity reference.\n" "undefined entity"
    run check --no-doctype doctype.xml
    expect_status 1 "document type declaration, --no-doctype"
    expect_stream err "doctype.xml:1:1: DTD is not supported.\n" "document type declaration, --no-doctype"

    # Names are read with namespaces unless --no-namespaces is given.
    printf '<a xmlns:p="urn:p">\n  <p:b/><q:c/>\n</a>\n' >prefix.xml
    run check prefix.xml
    expect_status 1 "undeclared prefix"
    expect_stream err "prefix.xml:2:10: Undeclared namespace prefix.\n" "undeclared prefix"
    run check --no-namespaces prefix.xml
    expect_status 0 "undeclared prefix, --no-namespaces"
    expect_stream err "" "undeclared prefix, --no-namespaces"

    run check bad.xml missing.xml good.xml
    expect_status 2 "a missing file among others"
    expect_stream err "bad.xml:7:3: $mismatch\nmissing.xml: $missing_reason\n" "a missing file among others"

    run check -v good.xml bad.xml utf16.xml
    expect_status 1 "-v"
    expect_stream out "good.xml: ok\nutf16.xml: ok\n" "-v"
    expect_stream err "bad.xml:7:3: $mismatch\n" "-v"

    run check -q good.xml bad.xml missing.xml
    expect_status 2 "-q"
    expect_stream out "" "-q"
    expect_stream err "" "-q"

    # Columns count characters, whatever the encoding.
    { printf '\xff\xfe'; printf '<r>\ncaf\xc3\xa9</s>\n' | iconv -f UTF-8 -t UTF-16LE; } >bad16.xml
    run check bad16.xml
    expect_status 1 "malformed UTF-16 file"
    expect_stream err "bad16.xml:2:5: $mismatch\n" "malformed UTF-16 file"

    run_with_input bad.xml check -
    expect_status 1 "standard input"
    expect_stream err "<stdin>:7:3: $mismatch\n" "standard input"
    # A name need not be UTF-8.
    cp good.xml $'caf\xe9.xml'
    run check -v $'caf\xe9.xml'
    expect_status 0 "a name that is not UTF-8"
    expect_stream out 'caf\xe9.xml: ok\n' "a name that is not UTF-8"
    run check $'missing\xe9.xml'
    expect_status 2 "a missing name that is not UTF-8"

    "$olvex" check - <&- >out 2>err
    status=$?
    expect_status 2 "closed standard input"
    expect_stream err "<stdin>: Cannot read from descriptor 0: Bad file descriptor.\n" "closed standard input"
    run_with_input utf16.xml check -v -
    expect_status 0 "UTF-16 on standard input"
    expect_stream out "<stdin>: ok\n" "UTF-16 on standard input"
    ;;

parallel)
    # Small files first and large ones last would come back out of order if
    # they were reported as they finish.
    files=()
    expected_out=""
    expected_err=""
    for i in $(seq 1 40); do
        if ((i % 3 == 0)); then
            printf '<a>\n<b></a>\n' >"f$i.xml"
            expected_err+="f$i.xml:2:4: $mismatch\n"
        else
            { printf '<a>'; for _ in $(seq 1 $((i * 50))); do printf '<b>text</b>'; done; printf '</a>'; } >"f$i.xml"
            expected_out+="f$i.xml: ok\n"
        fi
        files+=("f$i.xml")
    done
    for jobs in 1 4; do
        run check -v -j "$jobs" "${files[@]}"
        expect_status 1 "-j $jobs"
        expect_stream out "$expected_out" "-j $jobs"
        expect_stream err "$expected_err" "-j $jobs"
    done
    ;;

format)
    indented='<?xml version="1.0"?>\n<list>\n\t<item n="1">one &amp; two</item>\n\t<!-- note -->\n\t<item/>\n</list>\n'
    run format good.xml
    expect_status 0 "format"
    expect_stream out "$indented" "format"
    run format --indent good.xml
    expect_stream out "$indented" "format --indent"
    run format --compact good.xml
    expect_status 0 "format --compact"
    expect_stream out '<?xml version="1.0"?><list><item n="1">one &amp; two</item><!-- note --><item/></list>\n' \
        "format --compact"
    run_with_input good.xml format -
    expect_stream out "$indented" "format from standard input"
    run format --compact utf16.xml
    expect_status 0 "format UTF-16"
    expect_stream out '<?xml version="1.0"?><r a="\xc3\xa9">caf\xc3\xa9</r>\n' "format UTF-16 into UTF-8"

    run format bad.xml
    expect_status 1 "format of a malformed file"
    expect_stream err "bad.xml:7:3: $mismatch\n" "format of a malformed file"

    # Formats a document (printf %b escapes) indented and compact, expecting
    # each copy after the declaration; formatting a copy again changes
    # nothing, and a copy lists the same events as the document.
    expect_format() {
        local what=$1 input=$2 indented=$3 compact=$4
        printf '%b' "$input" >case.xml
        "$olvex" events case.xml >original
        for layout in --indent --compact; do
            run format $layout case.xml
            expect_status 0 "$what, $layout"
            if [[ $layout == --indent ]]; then
                expect_stream out "<?xml version=\"1.0\"?>\n$indented\n" "$what, $layout"
            else
                expect_stream out "<?xml version=\"1.0\"?>$compact\n" "$what, $layout"
            fi
            mv out once.xml
            run format $layout once.xml
            cmp -s once.xml out || fail "$what, $layout: formatting the copy changes it: $(head -c 300 out)"
            "$olvex" events once.xml >copy
            cmp -s original copy || fail "$what, $layout: the copy lists other events: $(diff original copy)"
        done
    }
    expect_format "CR LF line ends" '<a t="1\r\n2\r3">x\r\ny\rz</a>\r\n' \
        '<a t="1 2 3">x\ny\nz</a>' '<a t="1 2 3">x\ny\nz</a>'
    expect_format "processing instructions" '<?xml-stylesheet href="a.xsl"?>\n<!--c--><a><?p d?></a><?q?>' \
        '<?xml-stylesheet href="a.xsl"?>\n<!--c-->\n<a>\n\t<?p d?>\n</a>\n<?q?>' \
        '<?xml-stylesheet href="a.xsl"?><!--c--><a><?p d?></a><?q?>'
    doctype='<!DOCTYPE a SYSTEM "a.dtd" [\n<!ENTITY e "<b>x</b>">\n<!ENTITY t "y">\n<!ATTLIST a d CDATA "&t;!">\n]>'
    expect_format "document type declaration" "<!--c-->\n$doctype\n<a>&e;</a>" \
        "<!--c-->\n$doctype\n<a d=\"y!\">\n\t<b>x</b>\n</a>" "<!--c-->$doctype<a d=\"y!\"><b>x</b></a>"
    # An external entity is passed over and written back where it was.
    stylesheet='<!DOCTYPE x:stylesheet [\n<!ENTITY xorgcss SYSTEM "xorg.css">\n]>'
    expect_format "external entity" "$stylesheet\n<x:stylesheet xmlns:x=\"u\"> <x:param n=\"css\">&xorgcss;</x:param> </x:stylesheet>" \
        "$stylesheet\n<x:stylesheet xmlns:x=\"u\">\n\t<x:param n=\"css\">&xorgcss;</x:param>\n</x:stylesheet>" \
        "$stylesheet<x:stylesheet xmlns:x=\"u\"><x:param n=\"css\">&xorgcss;</x:param></x:stylesheet>"
    expect_format "undeclared entities" '<!DOCTYPE a SYSTEM "a.dtd">\n<a k="1"> <b>&nbsp;</b> &v;</a>' \
        '<!DOCTYPE a SYSTEM "a.dtd">\n<a k="1">\n\t<b>&nbsp;</b> &v;</a>' '<!DOCTYPE a SYSTEM "a.dtd"><a k="1"><b>&nbsp;</b> &v;</a>'
    # One in an attribute value was left out of it, and stays out.
    printf '<!DOCTYPE a SYSTEM "a.dtd">\n<a k="1&u;" m="2"><b n="&v;"/></a>' >attribute.xml
    run format --compact attribute.xml
    expect_status 0 "undeclared entity in an attribute value"
    expect_stream out '<?xml version="1.0"?><!DOCTYPE a SYSTEM "a.dtd"><a k="1" m="2"><b n=""/></a>\n' \
        "undeclared entity in an attribute value"
    expect_format "empty elements" '<a> <b> </b><c></c>\n</a>' '<a>\n\t<b/>\n\t<c/>\n</a>' '<a><b/><c/></a>'
    # Text other than whitespace is kept as read, and so is what follows it
    # in its element.
    expect_format "mixed content" '<p><b>x</b> tail <i>y</i></p>' \
        '<p>\n\t<b>x</b> tail <i>y</i></p>' '<p><b>x</b> tail <i>y</i></p>'
    mixed='<p>\n  Some <b>bold</b> <i><u>it</u></i>\n  <br/>\n</p>'
    expect_format "mixed content, text first" "<d>$mixed</d>" "<d>\n\t$mixed\n</d>" "<d>$mixed</d>"
    expect_format "mixed content in the copy" '<d>\n\t<p>\n\t\t<b>x</b> tail</p>\n</d>' \
        '<d>\n\t<p>\n\t\t<b>x</b> tail</p>\n</d>' '<d><p><b>x</b> tail</p></d>'
    expect_format "xml:space" '<p xml:space="preserve"><b>bold</b> <i>italic</i></p>' \
        '<p xml:space="preserve"><b>bold</b> <i>italic</i></p>' '<p xml:space="preserve"><b>bold</b> <i>italic</i></p>'
    preserved='<p xml:space="preserve">\n <b> </b>\n <q xml:space="default"> <r/> </q> </p>'
    expect_format "xml:space default inside preserve" "<d> $preserved </d>" \
        '<d>\n\t<p xml:space="preserve">\n <b> </b>\n <q xml:space="default">\n\t\t\t<r/>\n\t\t</q> </p>\n</d>' \
        '<d><p xml:space="preserve">\n <b> </b>\n <q xml:space="default"><r/></q> </p></d>'
    # Prefixes and declarations are kept as written, even undeclared.
    expect_format "namespaces" '<p:a xmlns:p="urn:p" xmlns="urn:d"> <b p:x="1" xmlns=""/> <q:c/></p:a>' \
        '<p:a xmlns:p="urn:p" xmlns="urn:d">\n\t<b p:x="1" xmlns=""/>\n\t<q:c/>\n</p:a>' \
        '<p:a xmlns:p="urn:p" xmlns="urn:d"><b p:x="1" xmlns=""/><q:c/></p:a>'
    # Whitespace too long to hold back is kept, as text.
    spaces=$(printf '%70000s' '')
    expect_format "long whitespace" "<a><b/>$spaces<c/></a>" "<a>\n\t<b/>$spaces<c/>\n</a>" "<a><b/>$spaces<c/></a>"

    # Indentation stops growing at --max-indent (32 by default, 0 for no
    # limit), and a copy formatted again stays the same.
    printf '<a><b><c><d/></c></b></a>' >deep.xml
    for limit in "2:<a>\n\t<b>\n\t\t<c>\n\t\t<d/>\n\t\t</c>\n\t</b>\n</a>" \
        "0:<a>\n\t<b>\n\t\t<c>\n\t\t\t<d/>\n\t\t</c>\n\t</b>\n</a>" \
        "1:<a>\n\t<b>\n\t<c>\n\t<d/>\n\t</c>\n\t</b>\n</a>"; do
        run format --max-indent "${limit%%:*}" deep.xml
        expect_status 0 "--max-indent ${limit%%:*}"
        expect_stream out "<?xml version=\"1.0\"?>\n${limit#*:}\n" "--max-indent ${limit%%:*}"
        mv out once.xml
        run format --max-indent "${limit%%:*}" once.xml
        cmp -s once.xml out || fail "--max-indent ${limit%%:*}: formatting the copy changes it"
    done
    run format --max-indent -1 deep.xml
    expect_status 2 "--max-indent below 0"
    # A million nested elements: indentation without a limit would write
    # half a million million tabs.
    awk 'BEGIN { for (i = 0; i < 1000000; i++) printf "<a>"; for (i = 0; i < 1000000; i++) printf "</a>" }' >deep.xml
    run format deep.xml
    expect_status 0 "a million nested elements"
    (($(wc -c <out) < 20 * $(wc -c <deep.xml))) || fail "a million nested elements: $(wc -c <out) bytes written"
    ;;

output)
    mkdir target
    printf 'old' >target/out.xml
    run format -o target/out.xml bad.xml
    expect_status 1 "-o with a malformed input"
    expect_stream err "bad.xml:7:3: $mismatch\n" "-o with a malformed input"
    expect_stream target/out.xml "old" "-o with a malformed input keeps the old output"
    run format -o target/out.xml missing.xml
    expect_status 2 "-o with a missing input"
    expect_stream target/out.xml "old" "-o with a missing input keeps the old output"
    [[ $(ls target) == out.xml ]] || fail "-o left files behind: $(ls target)"

    run format --compact -o target/out.xml good.xml
    expect_status 0 "-o"
    expect_stream out "" "-o writes nothing to standard output"
    expect_stream target/out.xml \
        '<?xml version="1.0"?><list><item n="1">one &amp; two</item><!-- note --><item/></list>\n' "-o"

    run format -o $'out\xe9.xml' good.xml
    expect_status 2 "-o with a name that is not UTF-8"
    [[ -z $(ls | grep '^out.*xml') ]] || fail "-o with a name that is not UTF-8 wrote $(ls | grep '^out.*xml')"

    run format -o missing-folder/out.xml good.xml
    expect_status 2 "-o into a missing folder"
    expect_stream_matches err "^olvex: Cannot open '.*missing-folder/out.xml' for writing" "-o into a missing folder"
    ;;

events)
    printf '<r a="x\\y&#10;z&#13;">t\\&#10;u<![CDATA[ & v]]>w<!--c\nd--><e/>\n  <f>\n  </f></r>' >escapes.xml
    run events escapes.xml
    expect_status 0 "events"
    expect_stream out '(r\nAa x\\\\y\\nz\\r\n-t\\\\\\nu & vw\n#c\\nd\n(e\n)e\n(f\n)f\n)r\n' "events"
    run events --keep-whitespace escapes.xml
    expect_stream out '(r\nAa x\\\\y\\nz\\r\n-t\\\\\\nu & vw\n#c\\nd\n(e\n)e\n-\\n  \n(f\n-\\n  \n)f\n)r\n' \
        "events --keep-whitespace"

    run_with_input utf16.xml events -
    expect_stream out '(r\nAa \xc3\xa9\n-caf\xc3\xa9\n)r\n' "events of UTF-16 from standard input"

    run events bad.xml
    expect_status 1 "events of a malformed file"
    expect_stream out '(list\n(item\n(name\n-x\n)name\n)item\n(item\n(name\n-y\n)name\n' \
        "events before the error"
    expect_stream err "bad.xml:7:3: $mismatch\n" "events of a malformed file"

    # References passed over, each on a line of its own; one in an
    # attribute value before its element.
    printf '<!DOCTYPE a SYSTEM "a.dtd">\n<a k="1&u;">x&nbsp;y</a>' >skipped.xml
    run events skipped.xml
    expect_status 0 "events of skipped entities"
    expect_stream out '!a SYSTEM "a.dtd"\n&u\n(a\nAk 1\n-x\n&nbsp\n-y\n)a\n' "events of skipped entities"

    # A document and its copies list the same events.
    for document in good.xml escapes.xml utf16.xml; do
        "$olvex" events "$document" >original
        "$olvex" format --compact "$document" | "$olvex" events - >compact
        cmp -s original compact || fail "$document: its compact copy lists other events"
        "$olvex" format "$document" | "$olvex" events - >indented
        cmp -s original indented || fail "$document: its indented copy lists other events"
    done

    # With --namespaces: resolved names, and each declaration listed before
    # its element starts and after it ends, the inner one first.
    printf '<a xmlns="urn:a" xmlns:p="urn:p1" p:x="1">\n<p:b xmlns:p="urn:p2" p:y="2" z="3"><c/></p:b><p:d/>\n</a>' >ns.xml
    run events --namespaces ns.xml
    expect_status 0 "events --namespaces"
    expect_stream out '+ urn:a\n+p urn:p1\n({urn:a}a\nA{urn:p1}x 1\n+p urn:p2\n({urn:p2}b\nA{urn:p2}y 2\nAz 3
({urn:a}c\n){urn:a}c\n){urn:p2}b\n/p\n({urn:p1}d\n){urn:p1}d\n){urn:a}a\n/p\n/\n' "events --namespaces"
    run events ns.xml
    expect_stream out '(a\nAxmlns urn:a\nAxmlns:p urn:p1\nAp:x 1\n(p:b\nAxmlns:p urn:p2\nAp:y 2\nAz 3\n(c\n)c\n)p:b
(p:d\n)p:d\n)a\n' "events without --namespaces"
    printf '<a xmlns="" xmlns:p="urn:p">\n<q:b/></a>' >undeclared.xml
    run events --namespaces undeclared.xml
    expect_status 1 "events --namespaces, undeclared prefix"
    expect_stream out '+ \n+p urn:p\n(a\n' "events --namespaces before an undeclared prefix"
    expect_stream err "undeclared.xml:2:2: Undeclared namespace prefix.\n" "events --namespaces, undeclared prefix"

    # Read as XML 1.0 asks: line ends and literal white space in values
    # normalized, processing instructions and the document type declaration
    # listed, its entities expanded and its defaults applied.
    identifiers=$'PUBLIC "-//O//A" \'a"1.dtd\''
    printf '<?xml-stylesheet href="a.xsl"?>\r\n<!DOCTYPE a %s [\r\n' "$identifiers" >prolog.xml
    printf '<!ENTITY e "x\r\ny">\r\n<!ATTLIST a d CDATA "&e;">\r\n]>\r\n' >>prolog.xml
    printf '<a t="1\r\n2\t3"><?p?><?q d\\\r\n e?>&e;\r\n</a>' >>prolog.xml
    run events prolog.xml
    expect_status 0 "events of the prolog"
    expect_stream out '?xml-stylesheet href="a.xsl"\n!a '"$identifiers"' [\\n<!ENTITY e "x\\ny">\\n<!ATTLIST a d CDATA "&e;">\\n]
(a\nAt 1 2 3\nAd x y\n?p\n?q d\\\\\\n e\n-x\\ny\\n\n)a\n' "events of the prolog"
    for command in events format; do
        run $command --no-doctype prolog.xml
        expect_status 1 "$command --no-doctype"
        expect_stream err "prolog.xml:2:1: DTD is not supported.\n" "$command --no-doctype"
    done
    ;;

progress)
    run events --progress good.xml
    expect_status 0 "--progress"
    expect_stream_matches err $'^\rgood.xml: 100%  [0-9]+\\.[0-9] MB/s  0:00 left\e\\[K\r\e\\[K$' "--progress"
    [[ $(tr -cd '\n' <err | wc -c) == 0 ]] || fail "--progress: the status line ended a line"
    cat good.xml | "$olvex" check --progress - >out 2>err
    expect_stream_matches err $'^\r<stdin>: 0\\.0 MB  [0-9]+\\.[0-9] MB/s\e\\[K\r\e\\[K$' "--progress on standard input"
    run check --progress bad.xml good.xml
    expect_stream_matches err $'\r\e\\[Kbad.xml:7:3: ' "--progress clears its line before a report"
    run events --progress --no-progress good.xml
    expect_stream err "" "--no-progress"
    run events good.xml
    expect_stream err "" "no status line when standard error is not a terminal"
    ;;

quickstart)
    # The quick start's test command, over a list where one package that it
    # needs is absent, and with stand-ins for apt-get, sudo and cmake that only
    # record how they were called (cmake with the number of tests ctest would
    # run at a time, when one is set), and one for nproc that counts three
    # cores: each PATH holds nothing else, so nothing is installed or built.
    printf '[library]\ndpkg\n[tool]\nolvex-absent-package  # a comment\n[test]\nolvex-absent-alternative | dpkg\n' >packages
    printf '[python]\nolvex-absent-python-package\n[docs]\nolvex-absent-docs-package\n' >>packages
    mkdir with-apt without-apt bare
    for name in apt-get sudo; do
        printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$name" "$work/calls" >"with-apt/$name"
    done
    # shellcheck disable=SC2016 # the stand-in's own variables.
    printf '#!/bin/sh\necho "${CTEST_PARALLEL_LEVEL:+[jobs $CTEST_PARALLEL_LEVEL] }cmake $*" >>"%s"\n' "$work/calls" \
        >with-apt/cmake
    # shellcheck disable=SC2016 # the stand-in's own "$1".
    printf '[ "$1" != --version ] || echo "cmake version 3.25.1"\n' >>with-apt/cmake
    printf '#!/bin/sh\necho 3\n' >with-apt/nproc
    chmod +x with-apt/*
    ln -s "$(command -v dpkg-query)" with-apt/dpkg-query
    cp -P with-apt/cmake with-apt/dpkg-query without-apt/
    cp with-apt/cmake bare/

    # Runs the quick start with the given PATH (a folder of stand-ins),
    # arguments and CTEST_PARALLEL_LEVEL (unset when not given), expecting its
    # output and the stand-ins' calls.
    expect_quickstart() {
        local path=$1 arguments=$2 expected_out=$3 expected_calls=$4 level=${5-}
        local what="quickstart $arguments, PATH of $path${level:+, CTEST_PARALLEL_LEVEL=$level}"
        : >calls
        # shellcheck disable=SC2086 # the arguments are words.
        (
            unset CTEST_PARALLEL_LEVEL
            [[ -z $level ]] || export CTEST_PARALLEL_LEVEL=$level
            PATH=$work/$path OLVEX_PACKAGE_LIST=$work/packages "$BASH" "$quickstart" $arguments >out 2>err
        )
        status=$?
        expect_status 0 "$what"
        expect_stream out "$expected_out" "$what"
        expect_stream err "" "$what"
        expect_stream calls "$expected_calls" "$what"
    }
    sudo=""
    ((EUID == 0)) || sudo="sudo "
    update="${sudo}apt-get update"
    install="${sudo}apt-get install -y --no-install-recommends olvex-absent-package olvex-absent-python-package"
    workflow="cmake --workflow --preset test"
    going_on="quickstart: going on with what is installed.\n+ $workflow\n"

    expect_quickstart with-apt "--dry-run test" \
        "quickstart: missing Debian packages: olvex-absent-package olvex-absent-python-package\nquickstart: would run: $update
quickstart: would run: $install\nquickstart: would run: $workflow\n" ""
    expect_quickstart with-apt test \
        "quickstart: missing Debian packages: olvex-absent-package olvex-absent-python-package\n+ $update\n+ $install\n+ $workflow\n" \
        "$update\n$install\ncmake --version\n[jobs 3] $workflow\n"
    expect_quickstart with-apt test \
        "quickstart: missing Debian packages: olvex-absent-package olvex-absent-python-package\n+ $update\n+ $install\n+ $workflow\n" \
        "$update\n$install\n[jobs 5] cmake --version\n[jobs 5] $workflow\n" 5
    expect_quickstart without-apt test \
        "quickstart: there is no apt-get here to install the missing Debian packages: olvex-absent-package olvex-absent-python-package.\n$going_on" \
        "cmake --version\n$workflow\n"
    expect_quickstart bare test \
        "quickstart: there is no apt-get here, so nothing is installed; 'test' needs these Debian packages or their \
equivalents: dpkg olvex-absent-package olvex-absent-alternative|dpkg \
olvex-absent-python-package.\n$going_on" "cmake --version\n$workflow\n"
    ;;

encodings)
    # Declared encodings: the library's own and, through iconv, the others.
    for encoding in ISO-8859-1:café windows-1252:€uro Shift_JIS:漢字 EUC-JP:漢字 ISO-2022-JP:漢字 GB18030:漢字 \
        BIG5:漢字 EUC-KR:漢字; do
        text=${encoding#*:}
        encoding=${encoding%%:*}
        printf '<?xml version="1.0" encoding="%s"?>\n<a b="%s">%s</a>\n' "$encoding" "$text" "$text" |
            iconv -f UTF-8 -t "$encoding" >encoded.xml
        run events encoded.xml
        expect_status 0 "events in $encoding"
        expect_stream out "(a\nAb $text\n-$text\n)a\n" "events in $encoding"
        run check encoded.xml
        expect_status 0 "check in $encoding"
        # The copy is UTF-8, with a declaration that names no other
        # encoding, and lists the same events.
        run format -o copy.xml encoded.xml
        expect_status 0 "format in $encoding"
        iconv -f UTF-8 -t UTF-8 copy.xml >/dev/null 2>&1 || fail "the copy of $encoding is not UTF-8"
        [[ $(head -n 1 copy.xml) == '<?xml version="1.0"?>' ]] || fail "the copy of $encoding declares an encoding"
        run events copy.xml
        expect_stream out "(a\nAb $text\n-$text\n)a\n" "the UTF-8 copy of $encoding"
    done
    printf '<?xml version="1.0" encoding="x-nothing"?><a/>' >unknown.xml
    run check unknown.xml
    expect_status 1 "unknown encoding"
    expect_stream err "unknown.xml:1:1: Unsupported encoding 'x-nothing'.\n" "unknown encoding"
    printf '<?xml version="1.0" encoding="Shift_JIS"?>\n<a>\x82</a>' >invalid.xml
    run check invalid.xml
    expect_status 1 "invalid byte"
    expect_stream err "invalid.xml:2:4: Invalid byte for the declared encoding.\n" "invalid byte"
    ;;

entities)
    # A stylesheet's external entity: kept by default, read with
    # --entities=local from the document's folder.
    mkdir -p xsl/sub dtd
    printf '<!DOCTYPE x:stylesheet [\n<!ENTITY xorgcss SYSTEM "xorg.css">\n]>\n<x:stylesheet xmlns:x="u"><x:param>&xorgcss;</x:param></x:stylesheet>' >xsl/style.xsl
    printf 'p { margin: 0 }' >xsl/xorg.css
    run format --compact xsl/style.xsl
    expect_stream out '<?xml version="1.0"?><!DOCTYPE x:stylesheet [\n<!ENTITY xorgcss SYSTEM "xorg.css">\n]><x:stylesheet xmlns:x="u"><x:param>&xorgcss;</x:param></x:stylesheet>\n' \
        "format keeps the reference"
    run format --compact --entities=local xsl/style.xsl
    expect_status 0 "format --entities=local"
    expect_stream out '<?xml version="1.0"?><!DOCTYPE x:stylesheet [\n<!ENTITY xorgcss SYSTEM "xorg.css">\n]><x:stylesheet xmlns:x="u"><x:param>p { margin: 0 }</x:param></x:stylesheet>\n' \
        "format --entities=local expands it"
    # Events of the external subset's default and of an entity read; a URL
    # and a path out of the folder are passed over all the same.
    printf '<!ENTITY part SYSTEM "sub/part.xml"><!ATTLIST r v CDATA "d">' >xsl/r.dtd
    printf '<?xml encoding="ISO-8859-1"?><p>\xe9</p>' >xsl/sub/part.xml
    printf '<!DOCTYPE r SYSTEM "r.dtd" [<!ENTITY web SYSTEM "http://example.org/w.xml"><!ENTITY up SYSTEM "../good.xml">]>\n<r>&part;&web;&up;</r>' >xsl/doc.xml
    # The first line, the document type, is left out of the comparisons.
    run events xsl/doc.xml
    sed 1d out >body
    expect_stream body '(r\n&part\n&web\n&up\n)r\n' "events without entities"
    run events --entities=local xsl/doc.xml
    expect_status 0 "events --entities=local"
    sed 1d out >body
    expect_stream body '(r\nAv d\n(p\n-\xc3\xa9\n)p\n&web\n&up\n)r\n' "events --entities=local"
    # An error inside an entity names it, its line and column.
    printf '<!DOCTYPE r [<!ENTITY bad SYSTEM "sub/bad.xml">]>\n<r>\n&bad;</r>' >xsl/broken.xml
    printf 'ok\n <1/>' >xsl/sub/bad.xml
    run check --entities=local xsl/broken.xml
    expect_status 1 "check --entities=local of an error inside an entity"
    expect_stream err "xsl/broken.xml:3:1: Invalid name. In 'sub/bad.xml' at line 2, column 3.\n" \
        "an error inside an entity"
    run check xsl/broken.xml
    expect_status 0 "check without entities"
    # Public identifiers through a catalogue.
    printf '<!ENTITY nbsp "&#160;">' >dtd/xhtml1-strict.dtd
    printf '# XHTML\n-//W3C//DTD XHTML 1.0 Strict//EN\tdtd/xhtml1-strict.dtd\n' >catalogue
    printf '<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd">\n<html>a&nbsp;b</html>' >page.html
    run events --entities=local page.html
    sed 1d out >body
    expect_stream body '(html\n-a\n&nbsp\n-b\n)html\n' "XHTML without a catalogue"
    run events --entities=local --catalogue catalogue page.html
    sed 1d out >body
    expect_stream body '(html\n-a\xc2\xa0b\n)html\n' "XHTML through the catalogue"
    printf 'no tab here\n' >bad-catalogue
    run check --entities=local --catalogue bad-catalogue page.html
    expect_status 2 "a catalogue line without a tab"
    expect_stream err "page.html: Invalid catalogue line 1.\n" "a catalogue line without a tab"
    run check --entities=remote page.html
    expect_status 2 "an unknown entities mode"
    ;;

*)
    fail "no group named $group"
    ;;
esac

exit $((failures > 0))
