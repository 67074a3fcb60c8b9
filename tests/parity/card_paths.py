# The card-path rules through the file builtins, the same on both stand-ins:
# each path through exists, load and mtime, then saves that must and must not
# happen. The card (card_paths_card.sh) holds f.txt, the folder DIR, a link
# inside the card and one leading out of it.
bs = chr(92)
paths = [
    "A:/KX/SCRIPTS/hello.py",
    "/KX/SCRIPTS/hello.py",
    "A:" + bs + "KX" + bs + "SCRIPTS" + bs + "hello.py",
    "A:KX/SCRIPTS/hello.py",
    "KX/SCRIPTS/link.py",
    "a:/kx/scripts/HELLO.PY",
    "A:/KX//SCRIPTS/./hello.py",
    "A:/f.txt",
    "A:/F.TXT",
    "A:/f.txt/",
    "A:/f.txt/.",
    "A:/f.txt" + bs,
    "A:/DIR",
    "A:/DIR/",
    "A:/DIR/in.txt",
    "A:/missing.txt",
    "A:/nofolder/x.txt",
    "A:/f.txt/x.txt",
    "KX/SCRIPTS/out.py",
    "A:/../outside.txt",
    "KX/SCRIPTS/../../../outside.txt",
    "A:" + bs + ".." + bs + "outside.txt",
    "B:/KX/SCRIPTS/hello.py",
    "A:/KX:/x",
    "",
]

me = load("A:/KX/SCRIPTS/hello.py")

def probe(p):
    r = "exists " + str(exists(p))
    try:
        text = load(p)
        if text == me:
            r = r + ", load: this script"
        else:
            r = r + ", load: " + text
    except:
        r = r + ", load fails"
    try:
        mtime(p)
        r = r + ", mtime"
    except:
        r = r + ", no mtime"
    return r

for p in paths:
    print("[" + p + "] " + probe(p))

def attempt(p, data):
    try:
        save(p, data)
        return "saved"
    except:
        return "refused"

print("save f.txt/: " + attempt("A:/f.txt/", "overwritten"))
print("save f.txt/.: " + attempt("A:/f.txt/.", "overwritten"))
print("f.txt holds: " + load("A:/f.txt"))
print("save DIR: " + attempt("A:/DIR", "x"))
print("save new.txt/: " + attempt("A:/new.txt/", "x"))
print("new.txt made: " + str(exists("A:/new.txt")))
print("save A:new.txt: " + attempt("A:new.txt", "made"))
print("/NEW.TXT holds: " + load("/NEW.TXT"))
print("save outside: " + attempt("A:/../outside.txt", "x"))
print("save through the link out: " + attempt("KX/SCRIPTS/out.py", "x"))
print("save through the link in: " + attempt("KX/SCRIPTS/link.py", load("A:/KX/SCRIPTS/hello.py")))
print("outside holds: " + str(exists("A:/outside.txt")))

# A zero byte would end the host's path early (f.txt, then out of the card):
# every builtin refuses such a path before the card layer sees it.
cut = "A:/f.txt" + chr(0) + "/../../outside.txt"
for f in [exists, load, mtime]:
    try:
        f(cut)
        print("zero byte: accepted")
    except:
        print("zero byte: refused")
print("save with a zero byte: " + attempt(cut, "overwritten"))
print("f.txt holds: " + load("A:/f.txt"))
