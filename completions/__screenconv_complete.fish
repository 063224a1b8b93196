# fish completion for screenpick, screenprep and screendecode: the completions of the
# command line being typed. The options, and what each option takes, are read from the
# tool's own --help, so an option is offered as soon as the tool has it; anything else
# completes to a file name.
function __screenconv_complete
    set -l words (commandline -opc)
    set -l cur (commandline -ct)
    # The tool's options, one a line with what it takes ("-" for nothing): "-o DIR". An
    # option line of --help reads "  -o, --output DIR   what it does", the description
    # two spaces on.
    set -l options ($words[1] --help 2>/dev/null | awk '
      /^ *-/ {
        line = $0
        sub(/^ +/, "", line)
        end = index(line, "  ")
        if (end) line = substr(line, 1, end - 1)
        count = split(line, names, ", ")
        takes = "-"
        for (i = count; i >= 1; i--) {
          if (split(names[i], words, " ") > 1) takes = words[2]
          print words[1], takes
        }
      }')
    set -l prev $words[-1]
    set -l takes
    for entry in $options
        set -l parts (string split -m1 ' ' -- $entry)
        test "$parts[1]" = "$prev"; and set takes $parts[2]
    end
    # The values --help gives in words rather than as a|b.
    switch "$prev"
        case --gravity
            string split ' ' -- 'centre north south east west north-east north-west south-east south-west'
            return
        case --dither
            string split ' ' -- 'floyd-steinberg jarvis stucki burkes sierra sierra-2 sierra-lite atkinson bayer-2 bayer-4 bayer-8 none best'
            return
        case --scan
            string split ' ' -- 'serpentine left-to-right'
            return
    end
    switch "$takes"
        case '' -
        case '*|*'
            string split '|' -- $takes
            return
        case DIR
            __fish_complete_directories $cur
            return
        case FILE NAME
            __fish_complete_path $cur
            return
        case '*'
            return
    end
    if string match -q -- '-*' $cur
        for entry in $options
            string split -f1 ' ' -- $entry
        end
    else
        __fish_complete_path $cur
    end
end
