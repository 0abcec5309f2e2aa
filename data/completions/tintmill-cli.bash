# bash completion for tintmill-cli: subcommands, their options, the values
# of --method, --space and --format, picture files for FILE, any file for
# PARTIAL and --files-from, and palette file names for --export. Installed as
# share/bash-completion/completions/tintmill-cli and loaded on demand.

_tintmill_cli() {
    local cur prev words cword
    _init_completion || return

    local pictures='@(jp?(e)g|png|bmp|tif?(f)|gif|pnm|pbm|pgm|ppm|pam|webp|hei[cf]|avif)'
    local subcommands='palette merge decode formats'

    # The subcommand is the first word that is not an option.
    local i subcommand=
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            -*) ;;
            *) subcommand=${words[i]}; break ;;
        esac
    done

    case $subcommand in
        '')
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--help --version' -- "$cur"))
            else
                COMPREPLY=($(compgen -W "$subcommands" -- "$cur"))
            fi
            return
            ;;
        palette)
            case $prev in
                --method) COMPREPLY=($(compgen -W 'median-cut octree' -- "$cur")); return ;;
                --space) COMPREPLY=($(compgen -W 'rgb yuv111 yuv411 yuv144' -- "$cur")); return ;;
                --format) COMPREPLY=($(compgen -W 'jpeg jpg png' -- "$cur")); return ;;
                -o | --output) _filedir '@(jp?(e)g|png)'; return ;;
                --gpl) _filedir gpl; return ;;
                --export) _filedir '@(ase|gpl|hex|css|json)'; return ;;
                --files-from | --partial) _filedir; return ;;
                --colors | --size | -j | --jobs) return ;;
            esac
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--help --method --space --output --format --gpl
                    --json --export --colors --size --jobs --files-from --null --recursive
                    --keep-going --partial' -- "$cur"))
                return
            fi
            # -r takes folders among the pictures.
            if [[ " ${words[*]} " == *" -r "* || " ${words[*]} " == *" --recursive "* ]]; then
                _filedir
            else
                _filedir "$pictures"
            fi
            ;;
        merge)
            case $prev in
                --format) COMPREPLY=($(compgen -W 'jpeg jpg png' -- "$cur")); return ;;
                -o | --output) _filedir '@(jp?(e)g|png)'; return ;;
                --gpl) _filedir gpl; return ;;
                --export) _filedir '@(ase|gpl|hex|css|json)'; return ;;
                --partial) _filedir; return ;;
            esac
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--help --output --format --gpl --json --export
                    --partial' -- "$cur"))
                return
            fi
            _filedir
            ;;
        decode)
            case $prev in
                -o | --output) _filedir pam; return ;;
            esac
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--help --output' -- "$cur"))
                return
            fi
            _filedir "$pictures"
            ;;
        formats)
            [[ $cur == -* ]] && COMPREPLY=($(compgen -W '--help' -- "$cur"))
            ;;
    esac
} &&
    complete -F _tintmill_cli tintmill-cli
