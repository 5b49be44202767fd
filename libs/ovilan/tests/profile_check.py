# Reads a profile XML file with python's xml.etree and prints every element
# as "path=text", one per line, namespace removed: an independent view of
# what the library wrote.
import sys
import xml.etree.ElementTree as ET

def walk(element, path):
    tag = element.tag.split('}')[-1]
    here = path + '/' + tag
    text = (element.text or '').strip()
    children = list(element)
    if not children:
        print(f'{here}={text}')
    for child in children:
        walk(child, here)

root = ET.parse(sys.argv[1]).getroot()
print('xmlns=' + (root.tag[1:].split('}')[0] if root.tag.startswith('{') else ''))
walk(root, '')
