# Bash completion of orvalis, orvalis-batch and orvalis-sweep: their options, as
# each program's --help lists them, and the values some options take.
_orvalis_complete() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local program=${COMP_WORDS[0]}
    case "$prev" in
        --plot-metric)
            COMPREPLY=($(compgen -W "survivors top_market top_share hhi mean_price" -- "$cur"))
            return ;;
        --change)
            COMPREPLY=($(compgen -W "1:prod-kost= 1:fahrt-kost= 1:skalen= 1:move=" -- "$cur"))
            compopt -o nospace 2>/dev/null
            return ;;
        --trace|--cells|--png|--plot|--metrics|--gif|--save-state|--load-state|--out|--analysis|-stylesheet)
            COMPREPLY=($(compgen -f -- "$cur"))
            compopt -o filenames 2>/dev/null
            return ;;
        --frames|--prod-kost|--fahrt-kost|--skalen|--width|--height|--markets|--every|--seed|\
        --stop-survivors|--gif-every|--gif-delay|--jobs|--reissue-after|-style|-platform)
            return ;;
    esac
    if [[ "$cur" == -* ]]; then
        local options
        options=$("$program" --help 2>/dev/null | grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u)
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    if [[ "${program##*/}" == orvalis-sweep ]]; then
        COMPREPLY=($(compgen -f -X '!*.toml' -- "$cur") $(compgen -d -- "$cur"))
        compopt -o filenames 2>/dev/null
    fi
}
complete -F _orvalis_complete orvalis orvalis-batch orvalis-sweep
