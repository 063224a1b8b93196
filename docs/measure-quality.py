#!/usr/bin/python3
# How close screens come to their source in colour, by a measure the converter does not
# optimise: the mean CIEDE2000 difference between the source and each screen, both blurred
# by a Gaussian of sigma 1.5 and of sigma 3 pixels, as the eye merges the dots from a
# normal distance and from further off. Everything is scikit-image's (Debian's
# python3-skimage, tools/setup docs): the pictures go to CIE XYZ, which is linear in light,
# so blurring there averages light as the eye does; each blurred picture then goes to
# CIELAB (D65) and the two are compared pixel by pixel.
#
#   docs/measure-quality.py SOURCE.ppm SCREEN.ppm...
#
# prints one line per screen: its name, then the mean difference at sigma 1.5 and at 3.
import sys

import numpy
from skimage import io
from skimage.color import deltaE_ciede2000, rgb2xyz, xyz2lab
from skimage.filters import gaussian

SIGMAS = (1.5, 3.0)


def blurred_lab(picture, sigma):
    xyz = gaussian(rgb2xyz(picture), sigma=sigma, mode='nearest', channel_axis=-1, preserve_range=True)
    return xyz2lab(xyz)


def read(name):
    picture = io.imread(name)
    if picture.ndim != 3 or picture.shape[2] != 3:
        sys.exit(f'measure-quality.py: {name} is not an RGB picture')
    return picture


def main(arguments):
    if len(arguments) < 2:
        sys.exit('usage: docs/measure-quality.py SOURCE.ppm SCREEN.ppm...')
    source = read(arguments[0])
    references = [blurred_lab(source, sigma) for sigma in SIGMAS]
    for name in arguments[1:]:
        screen = read(name)
        if screen.shape != source.shape:
            sys.exit(f'measure-quality.py: {name} is not the size of {arguments[0]}')
        means = [float(numpy.mean(deltaE_ciede2000(reference, blurred_lab(screen, sigma))))
                 for reference, sigma in zip(references, SIGMAS)]
        print(name, ' '.join(f'{mean:.2f}' for mean in means))


if __name__ == '__main__':
    main(sys.argv[1:])
