# bash completion for qezpack, qezx and qez-try-dos         -*- shell-script -*-
# Installed once under each program's name, where bash-completion looks for
# it. The options come from the program's own --help, read as you complete,
# so an option added to a program completes without an edit here. An
# option's value is a file or a folder where --help names it so: DIR (a
# folder), FILE, MODULE, OUTPUT or INSTALLER (a file); qezpack's --level
# and --method complete their numbers; other values (TEXT, SECONDS...)
# complete nothing.
#
# qezpack takes options anywhere before "--", and files after them. qezx
# and qez-try-dos take their options before the installer; what follows it
# is the installer's own command line, whose switches the module lists
# ("qezx INSTALLER -?").

# _qez_options PROGRAM: the options in PROGRAM --help, one a word, with a
# trailing "=" where the long option takes a value ("-p, -O, --to-stdout"
# gives all three).
_qez_options()
{
    "$1" --help 2>/dev/null |
        sed -nE 's/^ {1,8}((-[[:alnum:]], )*)(--[[:alnum:]][[:alnum:]-]*)(=?).*/\1 \3\4/p' |
        tr -d ,
}

# _qez_numbers PROGRAM OPTION: the numbers OPTION takes, where they are few.
_qez_numbers()
{
    case ${1##*/}:$2 in
        qezpack:--level) echo 1 2 3 4 5 6 7 8 9 10 ;;
        qezpack:--method) echo 0 1 ;;
    esac
}

# _qez_value PROGRAM OPTION: the name --help gives the value of OPTION (a
# long or a short one), or nothing when OPTION takes none.
_qez_value()
{
    local short='' long=$2
    [[ $2 == -[[:alnum:]] ]] && short=$2 long=''
    "$1" --help 2>/dev/null | sed -nE "s/^ {1,8}(-[[:alnum:]], )?(--[[:alnum:]][[:alnum:]-]*)=([^ ]+).*/\\1 \\2 \\3/p" |
        while read -r a b c; do
            # "-C, --directory=DIR" reads as "-C" "--directory" "DIR".
            [[ -z $c ]] && c=$b b=$a a=''
            if [[ ${a%,} == "$short" && -n $short ]] || [[ $b == "$long" && -n $long ]]; then
                printf '%s\n' "$c"
                break
            fi
        done
}

# _qez_module_switches INSTALLER: "-x" for each command and switch letter
# the module's help lists (qezx reads the file; nothing in it is run).
_qez_module_switches()
{
    [[ -f $1 ]] && type -P qezx >/dev/null || return
    qezx "$1" '-?' 2>/dev/null | sed -nE '/^[a-z?]: /{s/(^|  +)([a-z?]): /\n-\2\n/g;p}' | grep -E '^-.$'
}

_qez()
{
    local cur prev words cword split
    _init_completion -s || return
    local prog=${words[0]} name=${1##*/}

    # The value of an option: "--opt=VALUE" (split), "--opt VALUE", "-C DIR".
    if [[ $split == true || ( $prev == -* && $prev != *=* && $cword -gt 1 ) ]]; then
        local value
        value=$(_qez_value "$prog" "$prev")
        if [[ -n $value ]]; then
            local numbers
            numbers=$(_qez_numbers "$prog" "$prev")
            if [[ -n $numbers ]]; then
                COMPREPLY=($(compgen -W "$numbers" -- "$cur"))
                return
            fi
            case $value in
                *DIR*) _filedir -d ;;
                *FILE* | MODULE | OUTPUT | INSTALLER) _filedir ;;
            esac
            return
        fi
    fi

    # Where the program's own options end: at "--", and for qezx and
    # qez-try-dos at the installer (the first word that is no option or
    # option value).
    local i installer='' skip=false
    for ((i = 1; i < cword; i++)); do
        if $skip; then
            skip=false
            continue
        fi
        case ${words[i]} in
            --)
                [[ $name == qezpack ]] && { _filedir; return; }
                installer=${words[i + 1]-}
                ((i + 1 < cword)) || installer=''
                break ;;
            --*=* | -) ;;
            -*) [[ -n $(_qez_value "$prog" "${words[i]}") ]] && skip=true ;;
            *)
                if [[ $name != qezpack ]]; then
                    installer=${words[i]}
                    break
                fi ;;
        esac
    done

    if [[ -n $installer ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$(_qez_module_switches "$installer")" -- "$cur"))
        else
            _filedir
        fi
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_qez_options "$prog")" -- "$cur"))
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace
        return
    fi
    _filedir
}
complete -F _qez qezpack qezx qez-try-dos
