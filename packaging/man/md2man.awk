# Copies a man page and puts a part of a Markdown file in place of each line
#   .\" markdown FILE NAME
# namely the lines between "<!-- man: NAME -->" and "<!-- /man -->" of FILE (relative to -v root=DIR), turned
# into roff. So the README stays the one copy of what the page tells. The Markdown of the READMEs only:
# paragraphs, "- " lists, two-column tables, ``` blocks, ### headings, `code`, **bold** and [links](...).
#   awk -v root=SOURCE_DIR -v out=PAGE [-v strip=PREFIX] -f md2man.awk PAGE.in
# PREFIX (a path such as build/emulator/) is taken out of the Markdown text wherever it stands.
# Exit status 1 when a part is not found.

# Text for roff: backslashes escaped, `code` and **bold** in bold, links as their text, no control character
# at the start of the line.
function inline(s,    pre, inner) {
    gsub(/\\/, "\\e", s)
    while (match(s, /\[[^]]*\]\([^)]*\)/)) {
        inner = substr(s, RSTART + 1, RLENGTH - 1)
        sub(/\]\(.*$/, "", inner)
        s = substr(s, 1, RSTART - 1) inner substr(s, RSTART + RLENGTH)
    }
    while (match(s, /`[^`]*`/)) {
        s = substr(s, 1, RSTART - 1) "\\fB" substr(s, RSTART + 1, RLENGTH - 2) "\\fR" substr(s, RSTART + RLENGTH)
    }
    while (match(s, /\*\*[^*]+\*\*/)) {
        s = substr(s, 1, RSTART - 1) "\\fB" substr(s, RSTART + 2, RLENGTH - 4) "\\fR" substr(s, RSTART + RLENGTH)
    }
    return literal(s)
}

function literal(s) {
    if (s ~ /^[.']/)
        s = "\\&" s
    return s
}

function trim(s) {
    sub(/^[ \t]+/, "", s)
    sub(/[ \t]+$/, "", s)
    return s
}

# Ends a paragraph or list item: the next text starts a new one.
function flush() {
    state = ""
}

function convert(file, name,    line, found, inside, code, cells, n, i, tag, text, at) {
    found = 0
    inside = 0
    code = 0
    state = ""
    while ((getline line < file) > 0) {
        if (strip != "") {
            while ((at = index(line, strip)) > 0)
                line = substr(line, 1, at - 1) substr(line, at + length(strip))
        }
        if (!inside) {
            if (line ~ "^<!-- man: " name " -->$") {
                inside = 1
                found = 1
            }
            continue
        }
        if (line ~ /^<!-- \/man -->$/)
            break
        if (code) {
            if (line ~ /^```/) {
                print ".fi" > out
                print ".RE" > out
                code = 0
                state = ""
            } else {
                gsub(/\\/, "\\e", line)
                print literal(line) > out
            }
            continue
        }
        if (line ~ /^```/) {
            print ".PP" > out
            print ".RS" > out
            print ".nf" > out
            code = 1
            continue
        }
        if (line ~ /^[ \t]*$/) {
            flush()
            continue
        }
        if (line ~ /^#+ /) {
            sub(/^#+ /, "", line)
            print ".SS " inline(line) > out
            state = ""
            continue
        }
        if (line ~ /^\|/) {
            # The heading row and the rule under it are left out; each row is a tagged paragraph.
            if (line ~ /^\|[-| :]+\|$/ || state == "") {
                state = "table"
                continue
            }
            gsub(/\\\|/, "\001", line)
            n = split(line, cells, "|")
            tag = trim(cells[2])
            text = trim(cells[3])
            for (i = 4; i < n; i++)
                text = text " | " trim(cells[i])
            gsub(/\001/, "|", tag)
            gsub(/\001/, "|", text)
            print ".TP" > out
            print inline(tag) > out
            print inline(text) > out
            state = "table"
            continue
        }
        if (line ~ /^- /) {
            print ".IP \\(bu 2" > out
            print inline(substr(line, 3)) > out
            state = "item"
            continue
        }
        if (state == "" ) {
            print ".PP" > out
            state = "text"
        }
        print inline(trim(line)) > out
    }
    close(file)
    if (!found) {
        print "md2man: no part \"" name "\" in " file > "/dev/stderr"
        failed = 1
    }
}

/^\.\\" markdown / {
    convert(root "/" $3, $4)
    next
}

{ print > out }

END {
    close(out)
    exit failed
}
