#!/usr/bin/env python3
"""Makes the help files that showed our own faults in reading help files,
kept as regression inputs of the chm fuzz target and its tests:
  deep-contents.chm       contents nested 80 000 lists deep
  flat-100000-topics.chm  a contents of 100 000 topics side by side
  file-link.chm           a page linking to file:, smb: and mailto: addresses
  looping-directory.chm   a directory chunk whose "next chunk" is itself
Usage: make_chm_faults.py <output folder>   (needs chmcmd, package fp-utils)
"""
import os
import struct
import subprocess
import sys
import tempfile

PAGE = '<html><head><title>{0}</title></head><body><h1>{0}</h1>{1}</body></html>\n'


def topic(name, local):
    return ('<LI><OBJECT type="text/sitemap"><param name="Name" value="%s">'
            '<param name="Local" value="%s"></OBJECT>\n' % (name, local))


def compile_help(out, name, contents, pages, named=True):
    """named=False leaves the contents out of the project's options: chmcmd
    does not read it then, and a reader finds it by its extension."""
    with tempfile.TemporaryDirectory() as work:
        for page, body in pages.items():
            with open(os.path.join(work, page), 'w') as f:
                f.write(body)
        with open(os.path.join(work, 'toc.hhc'), 'w') as f:
            f.write('<HTML><BODY>\n' + contents + '</BODY></HTML>\n')
        with open(os.path.join(work, 'help.hhp'), 'w') as f:
            f.write('[OPTIONS]\nCompiled file=%s\n%sDefault topic=index.html\nTitle=%s\n\n'
                    '[FILES]\ntoc.hhc\n%s\n' % (name, 'Contents file=toc.hhc\n' if named else '',
                                                name, '\n'.join(pages)))
        subprocess.run(['chmcmd', '--verbosity', '0', 'help.hhp'], cwd=work, check=True,
                       stdout=subprocess.DEVNULL)
        with open(os.path.join(work, name), 'rb') as f:
            data = f.read()
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
    return data


def main(out):
    os.makedirs(out, exist_ok=True)
    index = {'index.html': PAGE.format('Index', '<p>A help page.</p>')}

    depth = 80000
    level = '<li><object><param name=Name value=d><param name=Local value=index.html></object><ul>'
    compile_help(out, 'deep-contents.chm', '<ul>' + level * depth + '</ul>' * (depth + 1), index,
                 named=False)

    compile_help(out, 'flat-100000-topics.chm',
                 '<UL>\n' + ''.join(topic('Topic %d' % i, 'index.html') for i in range(100000))
                 + '</UL>\n', index)

    links = ('<p><a href="file:///etc/passwd">passwords</a></p>'
             '<p><a href="smb://server/share/run.exe">a program on a share</a></p>'
             '<p><a href="mailto:someone@example.org">mail</a></p>'
             '<p><a href="second.html">the second page</a></p>')
    compile_help(out, 'file-link.chm',
                 '<UL>\n' + topic('Links', 'index.html') + topic('Second', 'second.html') + '</UL>\n',
                 {'index.html': PAGE.format('Links', links),
                  'second.html': PAGE.format('Second', '<p>Inside the file.</p>')})

    # The directory's first listing chunk names itself as the next one, and
    # #SYSTEM is renamed so a reader has to walk the directory for a contents
    # file; a reader that follows "next" without a bound never ends.
    data = bytearray(compile_help(out, 'looping-directory.chm', '<UL>\n' + topic('Loop', 'index.html')
                                  + '</UL>\n', index))
    chunk = data.index(b'PMGL')
    struct.pack_into('<i', data, chunk + 16, 0)
    system = data.index(b'/#SYSTEM', chunk)
    data[system:system + 8] = b'/#SYSTEX'
    with open(os.path.join(out, 'looping-directory.chm'), 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    main(sys.argv[1])
