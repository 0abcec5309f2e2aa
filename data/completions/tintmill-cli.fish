# fish completion for tintmill-cli: subcommands, their options, the values
# of --method, --space and --format, picture files for FILE and palette
# file names for --export. Installed in share/fish/vendor_completions.d.

set -l subcommands palette merge decode formats
set -l in_palette '__fish_seen_subcommand_from palette'
set -l in_decode '__fish_seen_subcommand_from decode'
set -l in_merge '__fish_seen_subcommand_from merge'

complete -c tintmill-cli -f
complete -c tintmill-cli -s h -l help -d 'Print help and exit'
complete -c tintmill-cli -n "not __fish_seen_subcommand_from $subcommands" -l version -d 'Print the version and exit'
complete -c tintmill-cli -n "not __fish_seen_subcommand_from $subcommands" -a palette -d 'Calculate the palette of pictures'
complete -c tintmill-cli -n "not __fish_seen_subcommand_from $subcommands" -a merge -d 'Finish a run from partial results'
complete -c tintmill-cli -n "not __fish_seen_subcommand_from $subcommands" -a decode -d 'Decode a picture as 16-bit PAM'
complete -c tintmill-cli -n "not __fish_seen_subcommand_from $subcommands" -a formats -d 'List the image formats'

# Folders and the files with one of the given extensions (any case) that
# start with the word being completed.
function __tintmill_cli_files_with
    set -l pattern '\.('(string join '|' -- $argv)')$'
    # "--export=be" completes "be".
    set -l word (string replace -r -- '^--?[^=]*=' '' (commandline -ct))
    for f in $word*
        if test -d $f
            echo $f/
        else if string match -qir -- $pattern $f
            echo $f
        end
    end
end

function __tintmill_cli_pictures
    __tintmill_cli_files_with jpg jpeg png bmp tif tiff gif pnm pbm pgm ppm pam webp heic heif avif
end

complete -c tintmill-cli -n $in_palette -l method -x -a 'median-cut octree' -d 'Quantization method'
complete -c tintmill-cli -n $in_palette -l space -x -a 'rgb yuv111 yuv411 yuv144' -d 'Colour space of the statistics'
complete -c tintmill-cli -n $in_palette -s o -l output -x -k -a '(__tintmill_cli_files_with png jpg jpeg)' -d 'Write the palette image'
complete -c tintmill-cli -n $in_palette -l format -x -a 'jpeg jpg png' -d 'Palette image format'
complete -c tintmill-cli -n $in_palette -l gpl -x -k -a '(__tintmill_cli_files_with gpl)' -d 'Also write a GIMP palette'
complete -c tintmill-cli -n $in_palette -l json -d 'Print the statistics as JSON'
complete -c tintmill-cli -n $in_palette -l export -x -k -a '(__tintmill_cli_files_with ase gpl hex css json)' -d 'Also write a palette file'
complete -c tintmill-cli -n $in_palette -l colors -x -d 'Number of colours (2-256)'
complete -c tintmill-cli -n $in_palette -l size -x -d 'Side of the scaled copies (16-1024)'
complete -c tintmill-cli -n $in_palette -s j -l jobs -x -d 'Threads, each over a share of the pictures'
complete -c tintmill-cli -n $in_palette -l files-from -r -F -d 'Read more source names from a list'
complete -c tintmill-cli -n $in_palette -s 0 -l null -d 'Names in the list end with a NUL byte'
complete -c tintmill-cli -n $in_palette -s r -l recursive -d 'Read the pictures below folders among the names'
complete -c tintmill-cli -n $in_palette -l keep-going -d 'Leave out pictures that cannot be read and go on'
complete -c tintmill-cli -n $in_palette -l partial -r -F -d 'Write the counted state for merge'
complete -c tintmill-cli -n $in_palette -k -a '(__tintmill_cli_pictures)'

complete -c tintmill-cli -n $in_merge -s o -l output -x -k -a '(__tintmill_cli_files_with png jpg jpeg)' -d 'Write the palette image'
complete -c tintmill-cli -n $in_merge -l format -x -a 'jpeg jpg png' -d 'Palette image format'
complete -c tintmill-cli -n $in_merge -l gpl -x -k -a '(__tintmill_cli_files_with gpl)' -d 'Also write a GIMP palette'
complete -c tintmill-cli -n $in_merge -l json -d 'Print the statistics as JSON'
complete -c tintmill-cli -n $in_merge -l export -x -k -a '(__tintmill_cli_files_with ase gpl hex css json)' -d 'Also write a palette file'
complete -c tintmill-cli -n $in_merge -l partial -r -F -d 'Write the merged counts as a partial result'
complete -c tintmill-cli -n $in_merge -F -d 'Partial result'

complete -c tintmill-cli -n $in_decode -s o -l output -x -k -a '(__tintmill_cli_files_with pam)' -d 'PAM file to write'
complete -c tintmill-cli -n $in_decode -k -a '(__tintmill_cli_pictures)'
